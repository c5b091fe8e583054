#pragma once

#include "app_error.h"
#include "row.h"
#include "schema.h"
#include "search_keeper.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class AppDatabase;
class Change;
struct AuditRecord;

// What every store of one kind of record shares: its table, the word its audit records name
// it by ("الموظفون"), the plain Arabic reason for each of its unique columns, and the
// operations on one row by its id. Each change is one transaction with its audit record.
class RecordStore
{
public:
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;
    virtual ~RecordStore() = default;

    Table table() const { return _table; }
    QString entity() const { return _entity; }
    // The row, or nothing when there is none.
    QFuture<std::optional<Row>> get(qint64 id);
    QFuture<qint64> count();
    // Makes the earlier attachment `versionId` of record `id` its attachment again; the one it
    // replaces becomes an earlier version in its turn. Audited as an edit of the record.
    QFuture<void> restoreVersion(qint64 id, qint64 versionId, QString details);

protected:
    RecordStore(
        AppDatabase &db, Table table, QString entity, QHash<QString, QString> takenReasons = {});

    // What a change writes beside its row, in the same transaction (the row's id given).
    using Alongside = std::function<void(Change &, qint64 id)>;
    // "إضافة": the new id.
    QFuture<qint64> addRow(Row row, QString details, Alongside alongside = {});
    // "تعديل". `opened`: the record as the clerk opened it (its own columns); when another clerk
    // has changed it since, the edit is refused (kind Conflict) and nothing is written, so
    // neither clerk's work is lost unseen. A record gone meanwhile is refused too (NotFound).
    QFuture<void> updateRow(qint64 id, Row row, QString details, Alongside alongside = {},
        std::optional<Row> opened = std::nullopt);
    // "حذف".
    QFuture<void> removeRow(qint64 id, QString details);
    // Up to `limit` rows, newest first: those holding `search` in one of `columns`, or all
    // when it is blank. `joined`: further columns of tables joined to the store's, which is
    // named "t" there (", d.replyDue", "LEFT JOIN reply_deadlines d ON d.incomingId = t.id").
    // `reach`: whether a row is also found by its attachment's read text.
    QFuture<Rows> newest(QStringList columns, QString search, int limit,
        std::pair<QString, QString> joined = {},
        SearchKeeper::Reach reach = SearchKeeper::Reach::WithReadText);
    // The row with further columns of joined tables, as newest() takes them; or nothing.
    QFuture<std::optional<Row>> one(qint64 id, std::pair<QString, QString> joined = {});
    // Inside a change: a duplicate of one of the store's unique columns said as the store
    // says it ("الرقم الوظيفي مستخدم لموظف آخر").
    void explainTaken(const AppError &error) const;
    // The column holding the record's attached file: an edit that replaces the file keeps the
    // earlier one as a version of the record.
    void keepVersionsOf(const QString &column) { _fileColumn = column; }

    AppDatabase &_db;

private:
    Table _table;
    QString _entity;
    QHash<QString, QString> _takenReasons; // column -> reason
    QString _fileColumn;

    // Inside a change: keeps `path` as an earlier attachment of the record.
    void keepVersion(Change &change, qint64 id, const QString &path, const AuditRecord &by) const;
    // Inside a change: the record's attached file now.
    std::optional<QString> currentFile(Change &change, qint64 id) const;
    // Inside a change: the record as it is now, kept from other writers until the change
    // ends; refused when it is gone, or differs from `opened` in a column `opened` has.
    void checkUnchanged(Change &change, qint64 id, const std::optional<Row> &opened) const;
};
