/*
 * Turns a table, an id and a row into one SQL statement with bound values, runs it on the caller's
 * connection, and notes what was written. insert(), update(), remove() and audit() all end in
 * touched(), which fills the lists that rows() and tables() give out. An AuditRecord is filled
 * beforehand from the session and is only written by audit(). No transaction is begun or committed
 * here, so that stays with the caller.
 */
#include "change.h"

#include "date_text.h"
#include "dialect.h"
#include "session.h"
#include "sql.h"

using namespace Qt::StringLiterals;

AuditRecord AuditRecord::of(const QString &action, const QString &entity,
    std::optional<qint64> entityId, std::optional<QString> details)
{
    return {action, entity, entityId, std::move(details), Session::userId(), Session::userName(),
        DateText::now()};
}

qint64 Change::insert(Table table, const Row &row)
{
    // Column names are joined into the SQL text and cannot be bound like values, so they are
    // checked against the table first.
    Sql::checkColumns(table, row);
    QString sql;
    QVariantList values;
    if (row.isEmpty()) {
        // An empty column list with empty VALUES is not valid SQL in SQLite, so a row without
        // columns needs this form.
        sql = u"INSERT INTO %1 DEFAULT VALUES"_s.arg(Schema::tableName(table));
    } else {
        // One mark per column: a row with columns a and b gives "(a, b) VALUES (?, ?)", and the
        // values follow in the same order.
        QStringList marks(row.size(), u"?"_s);
        sql = u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
            Schema::tableName(table), row.columns().join(u", "_s), marks.join(u", "_s));
        for (const auto &entry : row)
            values.append(entry.second);
    }
    const qint64 id = insertReturningId(sql, values);
    touched(table, id);
    return id;
}

qint64 Change::insertReturningId(const QString &sql, const QVariantList &values)
{
    // The server's own answer: its last sequence value may be a trigger's.
    if (Dialect::isServer(_db)) {
        QSqlQuery q = Sql::run(_db, sql + u" RETURNING id"_s, values);
        return q.next() ? q.value(0).toLongLong() : 0;
    }
    return Sql::run(_db, sql, values).lastInsertId().toLongLong();
}

int Change::update(Table table, qint64 id, const Row &row)
{
    Sql::checkColumns(table, row);
    // Nothing to set: no statement runs and the table is not noted as touched.
    if (row.isEmpty()) return 0;
    QStringList assignments;
    QVariantList values;
    for (const auto &[column, value] : row) {
        assignments.append(column + u" = ?"_s);
        values.append(value);
    }
    // The id is bound last because its mark, in the WHERE, comes after those of the assignments.
    values.append(id);
    QSqlQuery q = Sql::run(_db,
        u"UPDATE %1 SET %2 WHERE id = ?"_s.arg(Schema::tableName(table), assignments.join(u", "_s)),
        values);
    const int affected = q.numRowsAffected();
    // Noted even when no row had that id, so only the returned count tells whether something
    // changed.
    touched(table, id);
    return affected;
}

int Change::remove(Table table, qint64 id)
{
    QSqlQuery q
        = Sql::run(_db, u"DELETE FROM %1 WHERE id = ?"_s.arg(Schema::tableName(table)), {id});
    const int affected = q.numRowsAffected();
    touched(table, id);
    // ON DELETE SET NULL: the employee's documents lose their link.
    if (table == Table::Employees && !_tables.contains(Table::Documents))
        _tables.append(Table::Documents);
    // ON DELETE CASCADE and SET NULL: a deleted letter awaits no reply, its replies' links
    // lose it, a deleted reply its link, a deleted document its expiry.
    const auto follows = [this](Table other) {
        // Only the table is noted, without row ids: the database changes those rows by itself and
        // does not say which.
        if (!_tables.contains(other)) _tables.append(other);
    };
    if (table == Table::IncomingBooks) {
        follows(Table::ReplyDeadlines);
        follows(Table::ReplyLinks);
    }
    if (table == Table::OutgoingBooks) follows(Table::ReplyLinks);
    if (table == Table::Documents) follows(Table::DocumentExpiry);
    // Its earlier attachments' list goes with a letter or a document (the files stay).
    if (table == Table::IncomingBooks || table == Table::OutgoingBooks || table == Table::Documents)
        follows(Table::AttachmentVersions);
    return affected;
}

void Change::audit(const AuditRecord &record)
{
    // The order must match the column list below. An absent optional becomes an invalid QVariant,
    // which is bound as NULL.
    const QVariantList values = {
        record.userId ? QVariant::fromValue(*record.userId) : QVariant(),
        record.userName,
        record.action,
        record.entity,
        record.entityId ? QVariant::fromValue(*record.entityId) : QVariant(),
        record.details ? QVariant(*record.details) : QVariant(),
        record.createdAt,
    };
    touched(Table::AuditLog,
        insertReturningId(
            u"INSERT INTO audit_log (userId, userName, action, entity, entityId, details, "
            "createdAt) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
            values));
}

void Change::touched(Table table, qint64 id)
{
    // Rows may repeat, tables may not: updating one row twice leaves two entries in _rows and one
    // in _tables.
    _rows.append({table, id});
    if (!_tables.contains(table)) _tables.append(table);
}
