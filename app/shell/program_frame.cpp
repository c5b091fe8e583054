#include "program_frame.h"

#include "admin/recovery_page.h"
#include "admin/server_unreachable_page.h"
#include "core/async.h"
#include "core/server_access.h"
#include "core/startup.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/archive_check.h"
#include "reading/reading_queue.h"
#include "root.h"

#include <QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QStackedLayout>

using namespace Qt::StringLiterals;

ProgramFrame::ProgramFrame(QWidget *parent)
    : QWidget(parent)
    , _stack(new QStackedLayout(this))
    , _blank(new QWidget)
{
    setObjectName(u"programFrame"_s);
    _stack->addWidget(_blank);
}

ProgramFrame::~ProgramFrame()
{
    if (_stopPrints) *_stopPrints = true;
    _reading.reset();
}

QWidget *ProgramFrame::current() const
{
    return _stack->currentWidget();
}

void ProgramFrame::show(QWidget *page)
{
    // What was shown before (an earlier start's program, a recovery page) goes with its state.
    for (int i = _stack->count() - 1; i >= 0; --i) {
        QWidget *old = _stack->widget(i);
        if (old == _blank) continue;
        _stack->removeWidget(old);
        old->deleteLater();
    }
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    if (page->focusProxy()) page->focusProxy()->setFocus();
}

void ProgramFrame::showRecovery(bool database, const QString &reason)
{
    auto *page = new RecoveryPage(
        database ? RecoveryPage::Cause::Database : RecoveryPage::Cause::ArchiveFolder, reason);
    connect(page, &RecoveryPage::restored, this, [this] { launch(start(), u"start-up"_s); });
    show(page);
}

void ProgramFrame::showUnreachable(const QString &reason, bool retrying)
{
    // Tried again: the page stays as the administrator left it.
    if (auto *shown = qobject_cast<ServerUnreachablePage *>(current())) {
        shown->failedAgain(reason, retrying);
        return;
    }
    auto *page = new ServerUnreachablePage(reason, retrying);
    connect(page, &ServerUnreachablePage::retry, this, [this] { launch(start(), u"start-up"_s); });
    show(page);
}

QCoro::Task<> ProgramFrame::start()
{
    QPointer<ProgramFrame> self(this);
    const quint64 run = ++_starts;
    if (_stopPrints) *_stopPrints = true;
    // A new start (after a restore) reads the archive it opens.
    _reading.reset();
    QString failure;
    bool database = false;
    bool onServer = false;
    bool retrying = false;
    try {
        co_await startArchiveFolder();
        database = true;
        onServer = co_await ServerAccess::wanted();
        co_await openDatabase();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        if (const auto *error = dynamic_cast<const AppError *>(&e)) {
            if (!error->detail().isEmpty())
                qCritical().noquote() << "start-up failed:" << error->detail();
            retrying = error->kind() == AppError::Kind::ConnectionLost
                || error->kind() == AppError::Kind::Busy;
        }
    }
    if (!self || run != _starts) co_return;
    if (!failure.isEmpty()) {
        qCritical().noquote() << "start-up failed:" << failure;
        // No restore is offered over the office's archive from a PC that cannot reach it.
        if (onServer)
            showUnreachable(failure, retrying);
        else
            showRecovery(database, failure);
        co_return;
    }
    // Before the program's pages, whose header shows its progress.
    _reading = std::make_unique<ReadingQueue>(AppDatabase::instance());
    ReadingQueue::setCurrent(_reading.get());
    show(Shell::createRoot());

    // Damaged pages that the open did not touch would make lists come up empty while counts
    // are right: SQLite's own check says so at once, beside the program.
    std::optional<AppError> damaged;
    try {
        co_await AppDatabase::instance().checkHealth();
    } catch (const AppError &e) {
        if (e.kind() == AppError::Kind::Damaged)
            damaged = e;
        else
            qWarning().noquote() << "database check not made:" << e.text() << e.detail();
    } catch (const std::exception &e) {
        qWarning() << "database check not made:" << e.what();
    }
    if (!self || run != _starts) co_return;
    if (!damaged) {
        // Files archived before fingerprints were kept get theirs, quietly, one at a time.
        _stopPrints = std::make_shared<std::atomic<bool>>(false);
        launch(
            [](std::shared_ptr<std::atomic<bool>> stop) -> QCoro::Task<> {
                PrintKeeper keeper(AppDatabase::instance());
                const int kept = co_await keeper.run(stop);
                if (kept > 0) qInfo() << "fingerprinted" << kept << "stored files";
            }(_stopPrints),
            u"fingerprints of stored files"_s);
        launch(
            [](ReadingQueue *queue) -> QCoro::Task<> {
                const int read = co_await queue->run();
                if (read > 0) qInfo() << "read the text of" << read << "attachments";
            }(_reading.get()),
            u"reading of attachments"_s);
        co_return;
    }
    qCritical().noquote() << "the database is damaged:" << damaged->detail();
    showRecovery(true, damaged->text());
}
