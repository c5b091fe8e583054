#include "authentication.h"

#include "app_database.h"
#include "background.h"
#include "dialect.h"
#include "passwords.h"
#include "sql.h"

#include <QCoroFuture>
#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

// The accounts as this connection may read them: on a server set up with roles, a clerk's
// login reads its own account alone, through the function made for it.
QString accounts(QSqlDatabase &db)
{
    if (Dialect::isServer(db)
        && !Sql::value(db, u"SELECT has_table_privilege('users', 'SELECT')"_s).toBool())
        return u"mizfar_own_account()"_s;
    return u"users"_s;
}

} // namespace

Authentication::Authentication(AppDatabase &db)
    : _db(db)
{ }

QFuture<std::optional<Row>> Authentication::activeUserById(qint64 id)
{
    return _db.read<std::optional<Row>>([id](QSqlDatabase &db) -> std::optional<Row> {
        const Rows rows = Sql::select(
            db, u"SELECT * FROM %1 WHERE id = ? AND active = 1 LIMIT 1"_s.arg(accounts(db)), {id});
        if (rows.isEmpty()) return std::nullopt;
        return rows.first();
    });
}

QCoro::Task<std::optional<Row>> Authentication::login(QString userName, QString password)
{
    const Outcome outcome = co_await attempt(std::move(userName), std::move(password));
    co_return outcome.user;
}

QCoro::Task<Authentication::Outcome> Authentication::attempt(QString userName, QString password)
{
    const QString name = userName.trimmed();
    const Rows candidates = co_await _db.read<Rows>([name](QSqlDatabase &db) {
        return Sql::select(
            db, u"SELECT * FROM %1 WHERE username = ? LIMIT 1"_s.arg(accounts(db)), {name});
    });
    // An unknown name costs as much as a wrong password, so the time taken does not tell
    // which names exist.
    const QString stored
        = candidates.isEmpty() ? QString() : candidates.first().text(u"passwordHash"_s);
    const bool matches = co_await Background::run([password, stored]() {
        if (stored.isEmpty()) {
            Passwords::verify(password, Passwords::dummyHash());
            return false;
        }
        return Passwords::verify(password, stored);
    });
    if (!matches) co_return Outcome {};
    Row user = candidates.first();
    // Said only to whoever knows the account's password: the name alone tells nothing.
    if (user.integer(u"active"_s).value_or(0) != 1) co_return Outcome {Outcome::Kind::SwitchedOff};

    if (Passwords::isLegacy(stored)) {
        // Best effort: on a database that cannot be written (read-only medium, locked file)
        // the login still succeeds, and the next one tries the upgrade again.
        try {
            const QString upgraded
                = co_await Background::run([password]() { return Passwords::hash(password); });
            const qint64 id = user.integer(u"id"_s).value_or(-1);
            const Rows refreshed = co_await _db.write<Rows>([id, stored, upgraded](Change &change) {
                // Only replace the hash that was checked, in case it changed meanwhile.
                Sql::run(change.db(),
                    u"UPDATE users SET passwordHash = ? WHERE id = ? AND passwordHash = ?"_s,
                    {upgraded, id, stored});
                change.touched(Table::Users, id);
                return Sql::select(change.db(),
                    u"SELECT * FROM users WHERE id = ? AND active = 1 LIMIT 1"_s, {id});
            });
            if (refreshed.isEmpty()) co_return Outcome {};
            user = refreshed.first();
        } catch (const std::exception &e) {
            qWarning().noquote() << "password hash not upgraded:" << QString::fromUtf8(e.what());
        }
    }
    co_return Outcome {Outcome::Kind::LoggedIn, std::optional<Row>(std::move(user))};
}
