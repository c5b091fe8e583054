/*
 * Creates backups, restores them and checks the archive's files, one job at a time, from a single
 * page. Each job is a coroutine that marks the page busy, takes a Control with a fresh cancel flag
 * and a progress callback, awaits the work, and then reports the result. Progress comes from the
 * worker and is passed to the UI thread before a widget is touched. After each await the page
 * checks that it still exists, and a successful restore ends by emitting restored().
 */
#include "backup_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/dialog_card.h"
#include "core/flow_layout.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/page_shell.h"
#include "core/platform.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/archive_check.h"
#include "data/background.h"
#include "data/backup_places.h"
#include "data/date_text.h"
#include "data/session_store.h"
#include "restore_choice.h"

#include <QApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The buttons and the progress widgets are members because setBusy() and show() change them later;
// the rest of the layout is local and left to the widget tree.
BackupPage::BackupPage(QWidget *parent)
    : QWidget(parent)
    , _backupButton(
          new Button(Icons::icon(u"backup"_s, Theme::colors().onPrimary), u"إنشاء نسخة احتياطية"_s))
    , _restoreButton(new Button(
          Icons::icon(u"restore"_s, Theme::colors().primary), u"استعادة نسخة احتياطية"_s))
    , _cancelButton(new Button(Icons::icon(u"close"_s, Theme::colors().primary), u"إلغاء"_s))
    , _checkButton(
          new Button(Icons::icon(u"fact_check"_s, Theme::colors().primary), u"فحص ملفات الأرشيف"_s))
    , _progress(new QProgressBar)
    , _step(new QLabel)
    , _working(new QWidget)
{
    setObjectName(u"backupPage"_s);
    const Theme::Colors &c = Theme::colors();

    auto *card = new QFrame;
    card->setProperty("card", true);
    card->setMaximumWidth(800);
    // Grows sideways up to the maximum width, but takes no more height than its content asks for.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(28, 28, 28, 28);
    v->setSpacing(14);
    auto *shield = new QLabel;
    shield->setPixmap(Icons::pixmap(u"shield"_s, 72, c.primary));
    shield->setAlignment(Qt::AlignCenter);
    shield->setMinimumHeight(80); // the whole shield, however the card is squeezed
    v->addWidget(shield);
    v->addWidget(centredText(u"النسخ الاحتياطي لقاعدة البيانات"_s, 20, QFont::Bold, c.onSurface));
    v->addWidget(centredText(
        u"أنشئ نسخة احتياطية دورياً واحفظها في قرص خارجي أو مكان آمن. النسخة الكاملة تشمل قاعدة البيانات وملفات الصور والوثائق المؤرشفة معاً."_s,
        15, QFont::Normal, c.muted));

    auto *buttons = new QWidget;
    auto *flow = new FlowLayout(buttons, 12, 12);
    // Enter presses a focused button, as in the rest of the program.
    for (QPushButton *b : {_backupButton, _restoreButton, _checkButton, _cancelButton})
        b->setAutoDefault(true);
    _backupButton->setObjectName(u"backupButton"_s);
    _backupButton->setProperty("variant", u"filled"_s);
    _restoreButton->setObjectName(u"restoreButton"_s);
    _restoreButton->setProperty("variant", u"outlined"_s);
    flow->addWidget(_backupButton);
    flow->addWidget(_restoreButton);
    _checkButton->setObjectName(u"checkArchiveButton"_s);
    _checkButton->setProperty("variant", u"text"_s);
    flow->addWidget(_checkButton);
    v->addWidget(buttons);

    // While working: the step, how far it is, and for a backup a way to stop it.
    auto *w = new QVBoxLayout(_working);
    w->setContentsMargins(0, 4, 0, 0);
    w->setSpacing(8);
    auto *row = new QHBoxLayout;
    _step->setObjectName(u"backupStep"_s);
    _step->setFont(Theme::font(14, QFont::Medium));
    row->addWidget(_step, 1);
    _cancelButton->setObjectName(u"cancelBackupButton"_s);
    _cancelButton->setProperty("variant", u"text"_s);
    row->addWidget(_cancelButton);
    w->addLayout(row);
    _progress->setObjectName(u"backupProgress"_s);
    _progress->setTextVisible(false);
    _progress->setMinimumHeight(8);
    _progress->setMaximumHeight(8);
    w->addWidget(_progress);
    // Hidden until a job starts; setBusy() is what shows and hides it.
    _working->setVisible(false);
    v->addWidget(_working);

    auto *body = new QWidget;
    body->setObjectName(u"scrollBody"_s);
    auto *centre = new QVBoxLayout(body);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *across = new QHBoxLayout;
    across->addStretch(1);
    // The card gets nearly all the width until it reaches its limit of 800, and the two stretches
    // share the rest: in a width of 1000, about 100 on each side.
    across->addWidget(card, 100);
    across->addStretch(1);
    centre->addLayout(across);
    centre->addStretch(1);
    auto *shell = new PageShell(u"النسخ الاحتياطي والاستعادة"_s,
        u"حماية قاعدة البيانات واستعادتها عند الحاجة"_s, {}, verticalScrollArea(body));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);

    connect(_backupButton, &QPushButton::clicked, this, [this] { launch(backup(), u"backup"_s); });
    connect(
        _restoreButton, &QPushButton::clicked, this, [this] { launch(restore(), u"restore"_s); });
    connect(
        _checkButton, &QPushButton::clicked, this, [this] { launch(check(), u"archive check"_s); });
    connect(_cancelButton, &QPushButton::clicked, this, [this] {
        // This is a request: the job ends when the work notices the flag, and the page stays busy
        // until then. The button goes grey at once to show that the press was taken. Before the
        // first job there is no flag.
        if (_cancel) *_cancel = true;
        _cancelButton->setEnabled(false);
    });
}

// Puts the page into or out of its working state. The three jobs are disabled together, so none
// can start while another runs.
void BackupPage::setBusy(bool busy, bool cancellable)
{
    _busy = busy;
    _backupButton->setEnabled(!busy);
    _restoreButton->setEnabled(!busy);
    _checkButton->setEnabled(!busy);
    _working->setVisible(busy);
    _cancelButton->setVisible(busy && cancellable);
    _cancelButton->setEnabled(busy && cancellable);
    _step->clear();
    // A range of 0 to 0 is Qt's moving bar without a value, shown until the first progress with a
    // known total arrives.
    _progress->setRange(0, 0);
    // The button just pressed is now disabled and can't keep the focus, so the keyboard moves to
    // the one that can be used.
    if (busy && cancellable) _cancelButton->setFocus();
}

// Call it once per job. The new flag replaces the last one, so an earlier cancel can't stop the
// next job. Control holds a bare pointer to the flag, and the copy captured by the progress
// function is what keeps it valid, so don't drop that capture even though the function never reads
// it.
BackupArchive::Control BackupPage::control()
{
    _cancel = std::make_shared<std::atomic<bool>>(false);
    QPointer<BackupPage> guard(this);
    BackupArchive::Control control;
    control.cancel = _cancel.get();
    // The flag lives as long as the work holds this function, even if the page goes first.
    control.progress = [guard, cancel = _cancel](const BackupArchive::Progress &p) {
        // From the worker: shown by the UI thread, and only while the page is there.
        QMetaObject::invokeMethod(qApp, [guard, p] {
            // The guard is tested here, on the thread that deletes widgets, so the page can't
            // vanish between the test and the call.
            if (guard) guard->show(p);
        });
    };
    return control;
}

// Runs on the UI thread, as control() arranges.
void BackupPage::show(const BackupArchive::Progress &progress)
{
    // A progress call may still be queued when the job has ended; it must not write into the
    // cleared display.
    if (!_busy) return;
    _step->setText(progress.step);
    if (progress.total > 0) {
        _progress->setRange(0, 1000);
        // The bar counts in thousandths, so totals too large for its int range still fit.
        // Multiplying comes before dividing, as done / total alone would be 0 until the end: 3 of
        // 8 gives 375 on the bar and 37 in the text.
        _progress->setValue(int(qMin<qint64>(1000, progress.done * 1000 / progress.total)));
        _step->setText(progress.step + u" — %1٪"_s.arg(progress.done * 100 / progress.total));
    } else {
        // A step without a total goes back to the moving bar, or the value of the step before
        // would stay on display.
        _progress->setRange(0, 0);
    }
    emit progressed(progress.step, progress.done, progress.total);
}

// Asks for a folder, writes the backup there and remembers the place for next time. The page
// becomes busy after the folder is chosen, so closing the chooser leaves nothing to undo.
QCoro::Task<> BackupPage::backup()
{
    QPointer<BackupPage> self(this);
    // Read here on the UI thread and copied into both background functions, which then need
    // neither the page nor the database object.
    const QString dataFolder = AppDatabase::instance().dataFolder();
    // Where the last backup went, which is where a clerk looks for it again.
    const QString last
        = co_await Background::run([dataFolder] { return BackupPlaces::lastFolder(dataFolder); });
    if (!self) co_return;
    const std::optional<QString> folder = co_await Platform::folderChooser()->chooseFolder(
        u"اختر مجلد حفظ النسخة الاحتياطية"_s, last);
    if (!self || !folder || folder->isEmpty()) co_return;
    // Must precede the work, because show() ignores progress while the page is not busy.
    setBusy(true, true);
    BackupArchive::Control work = control();
    // The list is shared by the callback and this coroutine, so it outlives whichever ends first.
    // It is read after the work has finished.
    auto changed = std::make_shared<QStringList>();
    work.changed = [changed](const QStringList &files) { *changed = files; };
    const std::shared_ptr<std::atomic<bool>> cancel = _cancel;
    QString failure;
    QString path;
    bool cancelled = false;
    try {
        QString root;
        root = AppFiles::root();
        path = co_await AppDatabase::instance().backupDatabase(*folder, root, work);
        // Reached when the backup has been made; a cancel or a failure jumps past it, and the
        // remembered folder stays as it was.
        co_await Background::run([dataFolder, path] { BackupPlaces::remember(dataFolder, path); });
    } catch (const BackupArchive::Cancelled &) {
        // A stop the user asked for is kept apart from failures, so it gets a brief notice instead
        // of an error.
        cancelled = true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // The keyboard back on the button first: closing the message returns it there.
    setBusy(false);
    _backupButton->setFocus();
    // The order matters: after a cancel or a failure there is no finished backup, so the list of
    // changed files and the path mean something in the last two cases alone.
    if (cancelled)
        showSnack(this, u"أُلغي النسخ الاحتياطي، ولم يُحفظ أي ملف."_s);
    else if (!failure.isEmpty())
        // Stays to be read: a damaged database's refusal names the backup to restore from.
        showLastingSnack(this, u"فشل النسخ الاحتياطي: "_s + failure, {}, true);
    else if (!changed->isEmpty())
        // Made, with the files as they are; named as the restore of this backup names them.
        showLastingSnack(this,
            u"تم إنشاء النسخة الاحتياطية:\n"_s + isolatedPath(path) + u"\n"_s
                + BackupArchive::changedWarning(*changed),
            path, true);
    else
        // The only place the file's path is shown: it stays until closed, and can be copied.
        // The path reads left to right even around Arabic folder names.
        showLastingSnack(this, u"تم إنشاء النسخة الاحتياطية بنجاح:\n"_s + isolatedPath(path), path);
}

// Replaces the archive with a chosen backup and then ends the login, since the users and records
// may now be different ones. On failure the saved session is left alone and the page stays.
QCoro::Task<> BackupPage::restore()
{
    QPointer<BackupPage> self(this);
    const std::optional<QString> path = co_await chooseBackupToRestore(this);
    if (!self || !path) co_return;

    // Without the second argument the cancel button stays hidden, so nothing sets the flag of this
    // job: a restore runs to its end.
    setBusy(true);
    QString failure;
    QString kept;
    BackupArchive::Control work = control();
    auto changed = std::make_shared<QStringList>();
    work.changed = [changed](const QStringList &files) { *changed = files; };
    try {
        // Returns where the previous archive was kept, or an empty text when there is no such
        // copy; the messages below are chosen by it.
        kept = co_await AppDatabase::instance().restoreDatabase(*path, AppFiles::root(), work);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        setBusy(false);
        _restoreButton->setFocus();
        showLastingSnack(this, u"فشلت الاستعادة: "_s + failure, {}, true);
        co_return;
    }
    // Begins with a line break so that it can be appended to each of the messages below, and is
    // empty when no file changed. Whether it is empty also decides the last argument of those
    // messages.
    const QString warning
        = changed->isEmpty() ? QString() : u"\n"_s + BackupArchive::changedWarning(*changed);
    // Three cases: nothing was kept, the old archive was kept on this PC, or it was kept from the
    // server. The message is shown before the session ends, while this page can still lead to the
    // message bar.
    if (kept.isEmpty())
        showLoginSnack(this, u"تمت الاستعادة بنجاح. يرجى تسجيل الدخول مجدداً."_s + warning, {},
            !warning.isEmpty());
    else if (!AppDatabase::instance().server())
        // This PC's archive as it was, kept beside it (only the newest such copy stays).
        showLoginSnack(this,
            u"تمت الاستعادة بنجاح. يرجى تسجيل الدخول مجدداً.\n"_s + keptText(kept) + warning, kept,
            !warning.isEmpty());
    else
        // On the office's server: where what it held before is kept, to be copied.
        showLoginSnack(this,
            u"تمت الاستعادة بنجاح. يرجى تسجيل الدخول مجدداً.\nوحُفظت نسخة من أرشيف الخادم كما كان "
            "قبل الاستعادة في:\n"_s
                + isolatedPath(kept) + warning,
            kept, !warning.isEmpty());
    // The saved login goes before restored() is emitted, so it is already gone when the listeners
    // send the user back to log in.
    co_await SessionStore::clear();
    if (!self) co_return;
    setBusy(false);
    // Comes last on purpose: the handler in adminPages() ends the session, and this page may go
    // with it, so nothing after this line may touch the page.
    emit restored();
}

// Can be cancelled like a backup. A failure or a cancel gives a message; a completed check opens a
// dialog with the report.
QCoro::Task<> BackupPage::check()
{
    QPointer<BackupPage> self(this);
    setBusy(true, true);
    const BackupArchive::Control work = control();
    const std::shared_ptr<std::atomic<bool>> cancel = _cancel;
    const QString step = u"فحص ملفات الأرشيف"_s;
    std::optional<ArchiveCheck> found;
    QString failure;
    try {
        found = co_await ArchiveCheck::run(
            AppDatabase::instance(), AppFiles::root(),
            [work, step](int done, int total) {
                // The lambda holds its own copy of work, and with it the cancel flag and the page
                // guard, for as long as the check may call it.
                work.progress({step, done, total});
            },
            cancel);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    setBusy(false);
    _checkButton->setFocus();
    if (!failure.isEmpty()) {
        showLastingSnack(this, u"تعذر فحص ملفات الأرشيف: "_s + failure, {}, true);
        co_return;
    }
    // Tested before the result is used: after a cancel the list could be incomplete and must not
    // be shown as the verdict. The local pointer is the flag this run was given, whatever _cancel
    // holds by now.
    if (cancel->load()) {
        showSnack(this, u"أُلغي فحص ملفات الأرشيف."_s);
        co_return;
    }
    auto *card = new DialogCard(u"نتيجة فحص ملفات الأرشيف"_s);
    card->setObjectName(u"archiveCheckResult"_s);
    card->setIcon(Icons::icon(found->sound() ? u"verified"_s : u"report"_s,
                      found->sound() ? Theme::colors().primary : Theme::colors().error),
        false);
    // Read-only but selectable and copyable: a clerk may pass the list on.
    auto *text = new QPlainTextEdit(found->report());
    text->setObjectName(u"archiveCheckReport"_s);
    text->setReadOnly(true);
    // Each line is an Arabic paragraph, whatever script its first word is in.
    QTextOption lines = text->document()->defaultTextOption();
    lines.setTextDirection(Qt::RightToLeft);
    // Qt swaps left and right in right-to-left text unless the alignment is absolute; without that
    // flag, AlignRight would put these lines on the left.
    lines.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    text->document()->setDefaultTextOption(lines);
    // A sound archive with no unreferenced files has a short report, so a small box will do.
    // Unreferenced files alone call for the tall one, even when the archive is sound.
    text->setMinimumHeight(found->sound() && found->unreferenced.isEmpty() ? 80 : 260);
    card->content()->addWidget(text);
    // The close button has the focus at the start, so the keyboard can dismiss the report at once.
    card->setInitialFocus(card->addButton(u"إغلاق"_s, DialogResult::Accepted, u"filled"_s));
    card->setMaximumCardWidth(720);
    card->setPreferredCardWidth(680);
    co_await ModalOverlay::run(this, card);
}
