#pragma once

#include "data/backup_archive.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// What the window shows when the program cannot start, instead of an empty window: the cause
// in Arabic and its detail. When the database is what failed (damaged, not a database at all,
// written by a newer version), it offers "استعادة نسخة احتياطية": no login is possible while
// the accounts cannot be read, and whoever sits at this computer could replace the file by
// hand anyway. The restore never opens the live database; the old one stays beside the new.
class RecoveryPage : public QWidget
{
    Q_OBJECT

public:
    enum class Cause { ArchiveFolder, Database };

    RecoveryPage(Cause cause, const QString &reason, QWidget *parent = nullptr);

    QCoro::Task<> restore();
    // Null when the archive folder is what failed.
    QPushButton *restoreButton() const { return _restore; }
    // The newest sound backup in the folder of the last backup made, once it is found: its
    // path on the page, and the button that restores it at once (hidden while there is none).
    QLabel *foundLabel() const { return _found; }
    QPushButton *restoreFoundButton() const { return _restoreFound; }
    bool isLooking() const { return _looking; }
    QLabel *reasonLabel() const { return _reason; }
    bool isBusy() const { return _busy; }

signals:
    // The archive is the backup's now: the program starts again from it.
    void restored();

signals:
    void looked();

private:
    void setBusy(bool busy);
    QCoro::Task<> look();
    QCoro::Task<> restoreFile(QString path);

    QLabel *_reason;
    QPushButton *_restore = nullptr;
    QLabel *_found = nullptr;
    QPushButton *_restoreFound = nullptr;
    QString _foundPath;
    bool _looking = false;
    QLabel *_step;
    QProgressBar *_progress;
    bool _busy = false;
};
