#pragma once

#include "data/backup_archive.h"

#include <QCoroTask>
#include <QWidget>
#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

// A full backup into a folder the user chooses, a restore from one, and a check of the
// archive's files, with a progress bar that names its step and counts. A restore ends the session:
// `restored` asks the shell to put the login screen in place of everything.
class BackupPage : public QWidget
{
    Q_OBJECT

public:
    explicit BackupPage(QWidget *parent = nullptr);

    QCoro::Task<> backup();
    QCoro::Task<> restore();
    // Every stored file against its fingerprint; the findings in a dialog. Changes nothing.
    QCoro::Task<> check();
    bool isBusy() const { return _busy; }

    QPushButton *backupButton() const { return _backupButton; }
    QPushButton *restoreButton() const { return _restoreButton; }
    QPushButton *cancelButton() const { return _cancelButton; }
    QPushButton *checkButton() const { return _checkButton; }
    QProgressBar *progressBar() const { return _progress; }
    QLabel *stepLabel() const { return _step; }

signals:
    void restored();
    // Emitted on the UI thread as the work moves on (tests wait for a step with it).
    void progressed(const QString &step, qint64 done, qint64 total);

private:
    void setBusy(bool busy, bool cancellable = false);
    // Progress reaches the page from the worker; it is shown on the UI thread.
    BackupArchive::Control control();
    void show(const BackupArchive::Progress &progress);

    QPushButton *_backupButton;
    QPushButton *_restoreButton;
    QPushButton *_cancelButton;
    QPushButton *_checkButton;
    QProgressBar *_progress;
    QLabel *_step;
    QWidget *_working;
    bool _busy = false;
    std::shared_ptr<std::atomic<bool>> _cancel;
};
