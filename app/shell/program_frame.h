#pragma once

#include <QCoroTask>
#include <QWidget>
#include <atomic>
#include <memory>

class QStackedLayout;
class ReadingQueue;

// The window's content from its first moment: blank while the data layer starts, then the
// program (the start-up gate and all that follows it), or, when the program cannot start, the
// recovery page that says why in Arabic and, for a database that fails, offers a restore; a
// restore starts the program again from the restored archive. A PC that works on the office's
// server and cannot reach it shows why instead, and tries again until it can.
class ProgramFrame : public QWidget
{
    Q_OBJECT

public:
    explicit ProgramFrame(QWidget *parent = nullptr);
    ~ProgramFrame() override;

    // The data layer, then the program. A database found damaged after the program is shown
    // (SQLite's own check runs beside it) puts the recovery page in its place.
    QCoro::Task<> start();
    QWidget *current() const;

private:
    void show(QWidget *page);
    void showRecovery(bool database, const QString &reason);
    void showUnreachable(const QString &reason, bool retrying);

    QStackedLayout *_stack;
    QWidget *_blank;
    quint64 _starts = 0;
    // Raised to stop the fingerprinting of older files (a new start, the window closing).
    std::shared_ptr<std::atomic<bool>> _stopPrints;
    // Reads the attachments' text in the background while the program runs.
    std::unique_ptr<ReadingQueue> _reading;
};
