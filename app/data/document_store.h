#pragma once

#include "record_store.h"

#include <QFuture>
#include <optional>

// The document archive: each document with the employee it belongs to, if any.
class DocumentStore : public RecordStore
{
public:
    explicit DocumentStore(AppDatabase &db);

    // The kinds of document the archive offers, in the order it offers them.
    static const QStringList &categories();

    // The newest documents, at most `limit`, each with its employee's name as "employeeName"
    // (NULL for none), its expiry date as "expiryDate" (NULL for none) and its category's
    // lead time setting as "expiryLead" (NULL: the default), found by title, category,
    // number or the employee's name when `search` is not blank.
    QFuture<Rows> list(const QString &search, int limit);
    // One document as list() gives it, or nothing.
    QFuture<std::optional<Row>> document(qint64 id);
    // One employee's documents, newest first, with their expiry dates.
    QFuture<Rows> ofEmployee(qint64 employeeId);
    // `expiry`: the day the document stops being valid, or nothing.
    QFuture<qint64> add(const Row &row, std::optional<QString> expiry = std::nullopt);
    // Sets or clears (nothing) an archived document's expiry date, audited as an edit of it.
    QFuture<void> setExpiry(qint64 id, const QString &title, std::optional<QString> expiry);
    QFuture<void> remove(qint64 id, const QString &title);
};
