#pragma once

#include "record_store.h"

#include <QFuture>

// One register of official letters: the incoming or the outgoing one.
class LetterStore : public RecordStore
{
public:
    LetterStore(AppDatabase &db, bool incoming);

    bool isIncoming() const { return _incoming; }
    // The other party's column: "fromEntity" or "toEntity".
    QString partyColumn() const;
    // The newest letters, at most `limit`, found by number, subject or the other party when
    // `search` is not blank.
    QFuture<Rows> list(const QString &search, int limit);
    QFuture<qint64> add(const Row &row);
    QFuture<void> update(qint64 id, const Row &row);
    QFuture<void> remove(qint64 id, const QString &number);

private:
    bool _incoming;
};
