#pragma once

#include "row.h"

#include <QCoroTask>
#include <QString>

class AppDatabase;

// Carries the logged-in account from one run to the next in .active_session.json in the
// archive folder. The file holds the account number, the time of saving and a proof (an
// HMAC-SHA256 over both with a random key of this installation, kept beside the database and
// never in the archive folder), so that editing the number in the file logs nobody in.
class SessionStore
{
public:
    static QString fileName() { return QStringLiteral(".active_session.json"); }
    static QString keyFileName() { return QStringLiteral("session.key"); }

    // Writes the session file for the account. Does nothing when the row has no whole-number
    // id. Errors of the archive root or of the write reach the caller.
    static QCoro::Task<> save(Row user);
    // Restores the session from the file. A missing, damaged or forged file, or an account that
    // is no longer active, gives false (and removes the file). Never fails.
    static QCoro::Task<bool> restore();
    static QCoro::Task<bool> restore(AppDatabase &database);
    // Forgets the current user, renews the key (so no earlier copy of the file can log anyone
    // in again), then removes the file. Never fails.
    static QCoro::Task<> clear();
};
