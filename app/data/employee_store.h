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
    // Every employee's id, name and staff number, by name: the choices of a document.
    QFuture<Rows> choices();
    QFuture<qint64> add(const Row &row);
    QFuture<void> update(qint64 id, const Row &row);
    QFuture<void> remove(qint64 id, const QString &name);
    // Counts grouped by one of the groupable fields; empty for any other name.
    QFuture<Rows> groupBy(const QString &field);
};
