/*
 * Lists the login accounts and saves them through RecordStore's addRow and updateRow, passing each
 * a callback that brings the server login in line with the saved row.
 */
#include "user_store.h"

#include "app_database.h"
#include "change.h"
#include "server_roles.h"
#include "sql.h"

using namespace Qt::StringLiterals;

// Pairs the username column with the message that the name is used by another account.
UserStore::UserStore(AppDatabase &db)
    : RecordStore(
        db, Table::Users, u"المستخدمون"_s, {{u"username"_s, u"اسم المستخدم مستخدم لحساب آخر"_s}})
{ }

QFuture<Rows> UserStore::list()
{
    return _db.read<Rows>([](QSqlDatabase &db) {
        return Sql::select(db, u"SELECT * FROM users ORDER BY id DESC"_s);
    });
}

// The account's login on the server follows its row in the same transaction: switched off, it
// can no longer connect, whatever program it uses.
QFuture<qint64> UserStore::add(const Row &row, std::optional<QString> password)
{
    // The login needs the account's id, which exists only once the row is inserted, so it is
    // handled in the callback.
    return addRow(
        row, u"إضافة المستخدم "_s + row.text(u"username"_s), [password](Change &change, qint64 id) {
            ServerRoles::keepLogin(change.db(), id, password);
        });
}

QFuture<void> UserStore::update(
    qint64 id, const Row &row, std::optional<Row> opened, std::optional<QString> password)
{
    // keepLogin runs on updates without a typed password too, and then receives nullopt.
    return updateRow(
        id, row, u"تعديل المستخدم "_s + row.text(u"username"_s),
        [password](Change &change, qint64 account) {
            ServerRoles::keepLogin(change.db(), account, password);
        },
        std::move(opened));
}

QFuture<qint64> UserStore::otherActiveAdministrators(qint64 exceptId)
{
    // Inactive administrators are not counted, so 0 means that no active one would remain without
    // `exceptId`.
    return _db.read<qint64>([exceptId](QSqlDatabase &db) {
        return Sql::value(db,
            u"SELECT COUNT(*) FROM users WHERE role = 'admin' AND active = 1 AND id <> ?"_s,
            {exceptId})
            .toLongLong();
    });
}
