/*
 * Asks the questions that come before a restore and changes no archive itself.
 * chooseBackupToRestore() turns whatever the file dialog gives into a path on disk, then calls
 * confirmRestore(), which can also be used alone for a path already known. Both wait on dialogs,
 * so both watch whether the asking widget still exists.
 */
#include "restore_choice.h"

#include "core/async.h"
#include "core/dialog_card.h"
#include "core/modal_overlay.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/background.h"
#include "data/backup_places.h"
#include "data/date_text.h"
#include "data/safe_file.h"

#include <QApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QCoro::Task<std::optional<QString>> chooseBackupToRestore(QWidget *context)
{
    QPointer<QWidget> self(context);
    // Remembered before the first wait, while the button that was pressed still has the focus.
    QPointer<QWidget> opener(QApplication::focusWidget());
    const QString dataFolder = AppDatabase::defaultFolder();
    // Where the last backup went, which is where a clerk looks for it again.
    const QString last
        = co_await Background::run([dataFolder] { return BackupPlaces::lastFolder(dataFolder); });
    if (!self) co_return std::nullopt;
    const std::optional<PickedFile> picked = co_await AppFiles::picker()->pickFile(
        u"اختر ملف النسخة الاحتياطية الكاملة"_s, FileType::Backup, last);
    // Back to the button that opened the file dialog.
    if (opener) opener->setFocus(Qt::OtherFocusReason);
    if (!self || !picked) co_return std::nullopt;
    QString path = picked->path;
    // An empty path marks a pick without a file on disk. Its copy is named by the milliseconds
    // since 1970, for example archive_restore_1700000000000.zip, so a later pick gets a name of
    // its own.
    if (path.isEmpty()) {
        // The platform handed over the contents only: kept as a file in the temporary folder.
        const QString copy
            = QDir(QDir::tempPath())
                  .filePath(u"archive_restore_%1.zip"_s.arg(QDateTime::currentMSecsSinceEpoch()));
        const QByteArray bytes = picked->contents;
        // Wrapped in a task so that attempt() can report a write that throws; the name and the
        // bytes are parameters, so they live as long as the task.
        const auto keep = [](QString file, QByteArray contents) -> QCoro::Task<> {
            co_await Background::run([file, contents] { SafeFile::write(file, contents); });
        };
        if (!co_await attempt(context, u"فشلت الاستعادة: "_s, keep(copy, bytes)))
            co_return std::nullopt;
        if (!self) co_return std::nullopt;
        path = copy;
    }
    // Asked once the file is at hand: a copy that could not be written ends above, before the
    // question.
    if (!co_await confirmRestore(context)) co_return std::nullopt;
    co_return path;
}

QCoro::Task<bool> confirmRestore(QWidget *context)
{
    QPointer<QWidget> self(context);
    auto *card = new DialogCard(u"تأكيد الاستعادة"_s);
    card->setObjectName(u"confirmRestore"_s);
    // On the office's server the restore replaces the archive every PC works on.
    auto *text = new QLabel(AppDatabase::instance().server()
            ? u"سيتم استبدال أرشيف خادم المكتب، الذي تعمل عليه كل الأجهزة المتصلة به، "
              "بمحتويات النسخة المختارة. سيحتفظ البرنامج تلقائياً على هذا الجهاز بنسخة "
              "احتياطية كاملة من أرشيف الخادم الحالي قبل الاستبدال."_s
            : u"سيتم استبدال قاعدة البيانات الحالية بمحتويات النسخة المختارة. سيحتفظ البرنامج تلقائياً بنسخة من القاعدة الحالية قبل الاستبدال."_s);
    text->setWordWrap(true);
    card->content()->addWidget(text);
    // The focus starts on the cancel button, so replacing the archive takes a deliberate move to
    // the other one.
    card->setInitialFocus(card->addButton(u"إلغاء"_s, DialogResult::Cancelled, u"text"_s));
    card->addButton(u"استعادة"_s, DialogResult::Accepted, u"filled"_s);
    card->setMaximumCardWidth(460);
    const DialogResult answer = co_await ModalOverlay::run(context, card);
    // An accepted answer counts only while the asking widget still exists.
    co_return self &&answer == DialogResult::Accepted;
}

QString keptText(const QString &kept)
{
    return u"وحُفظ أرشيف هذا الجهاز كما كان قبل الاستعادة في:\n"_s + isolatedPath(kept);
}
