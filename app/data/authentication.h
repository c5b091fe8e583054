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

private:
    AppDatabase &_db;
};
