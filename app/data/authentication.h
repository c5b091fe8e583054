#pragma once

#include "row.h"

#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <optional>

class AppDatabase;

// Who may log in: the account checks of the login screen and of a restored session.
class Authentication
{
public:
    explicit Authentication(AppDatabase &db);

    // The active account with that id, or nothing (a deactivated or deleted one).
    QFuture<std::optional<Row>> activeUserById(qint64 id);
    // Trimmed, case-sensitive user name and exact password, active accounts only. An account
    // still holding an older SHA-256 hash gets a salted hash on its first successful login.
    QCoro::Task<std::optional<Row>> login(QString userName, QString password);

    // The same, telling a switched-off account whose own password was typed from a wrong name
    // or password (which stay one answer, so nobody learns which names exist).
    struct Outcome
    {
        enum class Kind { LoggedIn, Wrong, SwitchedOff };
        Kind kind = Kind::Wrong;
        std::optional<Row> user = {};
    };
    QCoro::Task<Outcome> attempt(QString userName, QString password);

private:
    AppDatabase &_db;
};
