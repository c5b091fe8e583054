#pragma once

#include "record_store.h"

#include <QFuture>

// The document archive: each document with the employee it belongs to, if any.
class DocumentStore : public RecordStore
{
public:
    explicit DocumentStore(AppDatabase &db);

    // The newest documents, at most `limit`, each with its employee's name as "employeeName"
    // (NULL for none), found by title, category, number or the employee's name when `search`
    // is not blank.
    QFuture<Rows> list(const QString &search, int limit);
    // One employee's documents, newest first.
    QFuture<Rows> ofEmployee(qint64 employeeId);
    QFuture<qint64> add(const Row &row);
    QFuture<void> remove(qint64 id, const QString &title);
};
