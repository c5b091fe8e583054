#pragma once

#include "record_store.h"

#include <QFuture>

// The employees' personnel files.
class EmployeeStore : public RecordStore
{
public:
    explicit EmployeeStore(AppDatabase &db);

    // The newest employees, at most `limit`, found by name, staff number, job title or national
    // card number when `search` is not blank.
    QFuture<Rows> list(const QString &search, int limit);
    // At most `limit` employees whose name or staff number holds `text` (folded as every
    // search), the newest ones, in the order of their names; the first by name when `text` is
    // blank: id, fullName and employeeNo. A choice of an employee asks this as the clerk
    // types, and never loads the whole table.
    QFuture<Rows> lookup(const QString &text, int limit = 20);
    QFuture<qint64> add(const Row &row);
    // `opened`: the file as the clerk opened it (an edit over another clerk's is refused).
    QFuture<void> update(qint64 id, const Row &row, std::optional<Row> opened = std::nullopt);
    QFuture<void> remove(qint64 id, const QString &name);
    // Counts grouped by one of the groupable fields; empty for any other name.
    QFuture<Rows> groupBy(const QString &field);
};
