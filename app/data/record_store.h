#pragma once

#include "app_error.h"
#include "row.h"
#include "schema.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class AppDatabase;
class Change;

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

protected:
    RecordStore(
        AppDatabase &db, Table table, QString entity, QHash<QString, QString> takenReasons = {});

    // What a change writes beside its row, in the same transaction (the row's id given).
    using Alongside = std::function<void(Change &, qint64 id)>;
    // "إضافة": the new id.
    QFuture<qint64> addRow(Row row, QString details, Alongside alongside = {});
    // "تعديل".
    QFuture<void> updateRow(qint64 id, Row row, QString details, Alongside alongside = {});
    // "حذف".
    QFuture<void> removeRow(qint64 id, QString details);
    // Up to `limit` rows, newest first: those holding `search` in one of `columns`, or all
    // when it is blank. `joined`: further columns of tables joined to the store's, which is
    // named "t" there (", d.replyDue", "LEFT JOIN reply_deadlines d ON d.incomingId = t.id").
    QFuture<Rows> newest(
        QStringList columns, QString search, int limit, std::pair<QString, QString> joined = {});
    // The row with further columns of joined tables, as newest() takes them; or nothing.
    QFuture<std::optional<Row>> one(qint64 id, std::pair<QString, QString> joined = {});
    // Inside a change: a duplicate of one of the store's unique columns said as the store
    // says it ("الرقم الوظيفي مستخدم لموظف آخر").
    void explainTaken(const AppError &error) const;

    AppDatabase &_db;

private:
    Table _table;
    QString _entity;
    QHash<QString, QString> _takenReasons; // column -> reason
};
