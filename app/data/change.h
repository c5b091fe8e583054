#pragma once

#include "row.h"
#include "schema.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <utility>

// Who did what, for the audit log: read from the session and the clock when the clerk acts (on
// the UI thread), written with the change it records.
struct AuditRecord
{
    QString action; // "إضافة", "تعديل", "حذف", "تسجيل دخول"…
    QString entity; // "الموظفون", "الوارد"…
    std::optional<qint64> entityId;
    std::optional<QString> details;
    std::optional<qint64> userId;
    QString userName;
    QString createdAt;

    // The current session's user and the current time. UI thread.
    static AuditRecord of(const QString &action, const QString &entity,
        std::optional<qint64> entityId, std::optional<QString> details);
};

// One change of the archive, on the database worker inside one immediate transaction: its
// statements and the audit record that tells of them commit together or not at all. It notes
// the rows it wrote, so that after the commit the change counts and the search index follow.
class Change
{
public:
    explicit Change(QSqlDatabase &db)
        : _db(db)
    { }

    QSqlDatabase &db() { return _db; }

    // The row's columns, in the row's order; absent ones keep their default. The new id.
    qint64 insert(Table table, const Row &row);
    // The rows changed (0 when no row has that id).
    int update(Table table, qint64 id, const Row &row);
    int remove(Table table, qint64 id);
    void audit(const AuditRecord &record);
    // A row the caller's own statement wrote.
    void touched(Table table, qint64 id);

    const QList<std::pair<Table, qint64>> &rows() const { return _rows; }
    // Every table the change wrote, also through the schema's own rules (deleting an employee
    // clears the link of that employee's documents).
    const QList<Table> &tables() const { return _tables; }

private:
    qint64 insertReturningId(const QString &sql, const QVariantList &values);

    QSqlDatabase &_db;
    QList<std::pair<Table, qint64>> _rows;
    QList<Table> _tables;
};
