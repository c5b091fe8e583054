#include "sql.h"

#include "app_error.h"
#include "dialect.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace Sql {

namespace {

// The server's statements that failed inside a transaction: the server refuses to free a
// prepared statement until that transaction has ended, so they are kept until then.
thread_local QList<QSqlQuery> failedOnServer;

[[noreturn]] void failOnServer(QSqlQuery &q)
{
    const AppError error = AppError::sql(q.lastError(), Engine::Server);
    failedOnServer.append(q);
    throw error;
}

} // namespace

void releaseFailed()
{
    failedOnServer.clear();
}

QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &args)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (Dialect::isServer(db)) {
        const QString text = Dialect::forServer(sql);
        // Without values, one round trip instead of a prepared statement's three.
        if (args.isEmpty()) {
            if (!q.exec(text)) throw AppError::sql(q.lastError(), Engine::Server);
            return q;
        }
        if (!q.prepare(text)) failOnServer(q);
        for (qsizetype i = 0; i < args.size(); ++i)
            q.bindValue(static_cast<int>(i), args.at(i));
        if (!q.exec()) failOnServer(q);
        return q;
    }
    if (!q.prepare(sql)) throw AppError::sql(q.lastError());
    for (qsizetype i = 0; i < args.size(); ++i)
        q.bindValue(static_cast<int>(i), args.at(i));
    if (!q.exec()) throw AppError::sql(q.lastError());
    return q;
}

Rows readRows(QSqlQuery &q)
{
    Rows rows;
    const QSqlRecord record = q.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i) {
        // A row is keyed by column name: a second column of the same name would silently
        // overwrite the first, so such a statement is refused instead.
        if (names.contains(record.fieldName(i)))
            throw AppError::exception(
                u"the column %1 appears twice in the result; give each column its own name"_s.arg(
                    record.fieldName(i)));
        names.append(record.fieldName(i));
    }
    while (q.next()) {
        Row row;
        for (int i = 0; i < names.size(); ++i)
            row.set(names.at(i), q.value(i));
        rows.append(std::move(row));
    }
    if (q.lastError().isValid())
        throw AppError::sql(q.lastError(),
            q.driver() && q.driver()->dbmsType() == QSqlDriver::PostgreSQL ? Engine::Server
                                                                           : Engine::Local);
    return rows;
}

Rows select(QSqlDatabase &db, const QString &sql, const QVariantList &args)
{
    QSqlQuery q = run(db, sql, args);
    return readRows(q);
}

QVariant value(QSqlDatabase &db, const QString &sql, const QVariantList &args)
{
    QSqlQuery q = run(db, sql, args);
    return q.next() ? q.value(0) : QVariant();
}

void checkColumns(Table table, const Row &row)
{
    for (const auto &[column, value] : row) {
        if (!Schema::hasColumn(table, column))
            throw AppError::exception(
                u"unknown column %1 in table %2"_s.arg(column, Schema::tableName(table)));
    }
}

} // namespace Sql
