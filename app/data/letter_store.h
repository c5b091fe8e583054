#pragma once

#include "record_store.h"

#include <QFuture>
#include <optional>

// One register of official letters: the incoming or the outgoing one.
class LetterStore : public RecordStore
{
public:
    LetterStore(AppDatabase &db, bool incoming);

    bool isIncoming() const { return _incoming; }
    // The other party's column: "fromEntity" or "toEntity".
    QString partyColumn() const;
    // The newest letters, at most `limit`, found by number, subject or the other party when
    // `search` is not blank. An incoming letter that awaits a reply carries its due date as
    // "replyDue" (NULL for the others).
    QFuture<Rows> list(const QString &search, int limit);
    // `replyDue`: for an incoming letter, the date its reply is due, or nothing when it
    // awaits none; written with the letter and its audit record in one transaction.
    QFuture<qint64> add(const Row &row, std::optional<QString> replyDue = std::nullopt);
    QFuture<void> update(qint64 id, const Row &row, std::optional<QString> replyDue = std::nullopt);
    QFuture<void> remove(qint64 id, const QString &number);

private:
    // Written with an incoming letter: its due date as given (none: it awaits no reply).
    Alongside deadline(std::optional<QString> replyDue) const;

    bool _incoming;
};
