/*
 * Builds the start-up error page and, when the database is what failed, runs a restore from it.
 * The constructor decides by the cause whether the restore widgets exist at all, and look() then
 * searches in the background for a backup to offer. Both buttons end in restoreFile(), one through
 * the file dialog and one with the path look() found, each after the same confirmation. `_busy` is
 * set while restoreFile() works and keeps a second restore out; `restored` goes out once the
 * restore and the clearing of the session have both gone through.
 */
#include "recovery_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/page_shell.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/background.h"
#include "data/backup_places.h"
#include "data/date_text.h"
#include "data/session_store.h"
#include "restore_choice.h"

#include <QApplication>
#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

RecoveryPage::RecoveryPage(Cause cause, const QString &reason, QWidget *parent)
    : QWidget(parent)
    , _reason(centredText(reason))
    , _step(centredText(QString()))
    , _progress(new QProgressBar)
{
    setObjectName(u"startupError"_s);
    setProperty("pageBackground", true);
    setAttribute(Qt::WA_StyledBackground);
    const Theme::Colors &c = Theme::colors();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(40, 40, 40, 40);
    v->setSpacing(14);
    v->addStretch(1);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::pixmap(u"error"_s, 56, c.error));
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    auto *title = centredText(u"تعذر تشغيل البرنامج"_s);
    title->setFont(Theme::font(24, QFont::Bold));
    v->addWidget(title);
    const bool database = cause == Cause::Database;
    v->addWidget(centredText(database
            ? u"تعذر فتح قاعدة البيانات أو وُجدت تالفة، فلا يمكن تسجيل الدخول. إن كانت لديك نسخة "
              "احتياطية فاستعدها الآن؛ يحتفظ البرنامج بنسخة من القاعدة الحالية قبل الاستبدال."_s
            : u"لم يتمكن البرنامج من فتح مجلد الأرشيف أو قاعدة البيانات. تأكد من وجود مجلد المستندات وصلاحية الكتابة فيه ثم أعد تشغيل البرنامج."_s));
    _reason->setObjectName(u"startupErrorText"_s);
    _reason->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _reason->setStyleSheet(u"color: %1;"_s.arg(c.error.name()));
    v->addWidget(_reason);
    // Only a database failure gets the restore widgets. With the other cause these pointers stay
    // null, which is why setBusy() and the focus proxy below test them.
    if (database) {
        _restore = new Button(Icons::icon(u"restore"_s, c.onPrimary), u"استعادة نسخة احتياطية"_s);
        _restore->setObjectName(u"recoveryRestoreButton"_s);
        _restore->setProperty("variant", u"filled"_s);
        _restore->setAutoDefault(true);
        v->addWidget(_restore, 0, Qt::AlignHCenter);
        connect(
            _restore, &QPushButton::clicked, this, [this] { launch(restore(), u"recovery"_s); });
        _found = centredText(QString());
        _found->setObjectName(u"recoveryFound"_s);
        _found->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        _found->setVisible(false);
        v->addWidget(_found);
        _restoreFound = new Button(Icons::icon(u"history"_s, c.primary), u"استعادة هذه النسخة"_s);
        _restoreFound->setObjectName(u"recoveryRestoreFound"_s);
        _restoreFound->setProperty("variant", u"outlined"_s);
        _restoreFound->setVisible(false);
        v->addWidget(_restoreFound, 0, Qt::AlignHCenter);
        connect(_restoreFound, &QPushButton::clicked, this, [this] {
            // The lambda coroutine captures nothing and takes the page and the path as parameters:
            // parameters are kept in the coroutine's frame, while captures would be gone once this
            // handler returns.
            if (!_foundPath.isEmpty() && !_busy)
                launch(
                    [](QPointer<RecoveryPage> self, QString path) -> QCoro::Task<> {
                        if (!co_await confirmRestore(self) || !self) co_return;
                        co_await self->restoreFile(path);
                    }(this, _foundPath),
                    u"recovery"_s);
        });
        // Set before the launch because look() clears it when it finishes; the other order could
        // leave it true for good.
        _looking = true;
        launch(look(), u"newest backup"_s);
    }
    _step->setObjectName(u"recoveryStep"_s);
    _step->setVisible(false);
    v->addWidget(_step);
    _progress->setObjectName(u"recoveryProgress"_s);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(8);
    _progress->setMaximumWidth(480);
    _progress->setVisible(false);
    v->addWidget(_progress, 0, Qt::AlignHCenter);
    v->addStretch(1);
    if (_restore) setFocusProxy(_restore);
}

void RecoveryPage::setBusy(bool busy)
{
    _busy = busy;
    if (_restore) _restore->setEnabled(!busy);
    if (_restoreFound) _restoreFound->setEnabled(!busy);
    _step->setVisible(busy);
    _progress->setVisible(busy);
    // A range of 0 to 0 makes the bar an endless one, so a restore starts without a percentage
    // until a step reports a total.
    _progress->setRange(0, 0);
}

QCoro::Task<> RecoveryPage::look()
{
    QPointer<RecoveryPage> self(this);
    const QString dataFolder = AppDatabase::defaultFolder();
    // The backups' folder is read and the newest ones checked: off the UI thread.
    std::optional<QString> found;
    try {
        found = co_await Background::run([dataFolder]() -> std::optional<QString> {
            const QString folder = BackupPlaces::lastFolder(dataFolder);
            if (folder.isEmpty()) return std::nullopt;
            return BackupArchive::newestSound(folder);
        });
    } catch (const std::exception &e) {
        // A failed search is logged and leaves `found` empty, as when there is no backup: the page
        // then offers the file dialog alone.
        qWarning() << "no backup looked for:" << e.what();
    }
    // The page can be destroyed while the search runs, so the guarded pointer is tested before any
    // member is touched.
    if (!self) co_return;
    _looking = false;
    if (found) {
        _foundPath = *found;
        _found->setText(u"أحدث نسخة احتياطية سليمة في مجلد آخر نسخة:\n"_s + isolatedPath(*found));
        _found->setVisible(true);
        _restoreFound->setVisible(true);
    }
    // Emitted whether or not a backup was found, so a listener can wait for the end of the search.
    emit looked();
}

QCoro::Task<> RecoveryPage::restore()
{
    if (_busy) co_return;
    QPointer<RecoveryPage> self(this);
    const std::optional<QString> path = co_await chooseBackupToRestore(this);
    if (!self || !path) co_return;
    co_await restoreFile(*path);
}

QCoro::Task<> RecoveryPage::restoreFile(QString path)
{
    // Tested again here because `_busy` is still false while the file dialog and the confirmation
    // are open.
    if (_busy) co_return;
    QPointer<RecoveryPage> self(this);
    setBusy(true);
    BackupArchive::Control control;
    control.progress = [self](const BackupArchive::Progress &p) {
        // Reports may come from a worker thread. They are posted to the application object, which
        // does not depend on the page's life, and the page is looked at on the UI thread; one that
        // arrives after the end is dropped by the `_busy` test.
        QMetaObject::invokeMethod(qApp, [self, p] {
            if (!self || !self->_busy) return;
            self->_step->setText(p.step);
            if (p.total > 0) {
                self->_progress->setRange(0, 1000);
                // Thousandths of the total: 3 of 8 gives 3 * 1000 / 8 = 375. The multiplication
                // comes first, since 3 / 8 in integers is 0, and the cap holds the bar at 1000 if
                // `done` passes `total`.
                self->_progress->setValue(int(qMin<qint64>(1000, p.done * 1000 / p.total)));
            }
        });
    };
    QString failure;
    QString kept;
    try {
        // The session is cleared after this line succeeds, so a restore that throws leaves it as
        // it was. An empty result leaves the extra line out of the success message.
        kept = co_await AppDatabase::instance().restoreDatabase(path, AppFiles::root(), control);
        // The saved session belongs to the damaged archive: the restored one asks for a login.
        co_await SessionStore::clear();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // The buttons are enabled first, since a disabled button cannot take the focus that the
    // failure branch gives back.
    setBusy(false);
    if (!failure.isEmpty()) {
        showSnack(this, u"فشلت الاستعادة: "_s + failure, true);
        if (_restore) _restore->setFocus();
        co_return;
    }
    // Stays on the login screen that follows until it is read and closed.
    showLoginSnack(this,
        u"تمت الاستعادة بنجاح. يرجى تسجيل الدخول مجدداً."_s
            + (kept.isEmpty() ? QString() : u"\n"_s + keptText(kept)),
        kept);
    emit restored();
}
