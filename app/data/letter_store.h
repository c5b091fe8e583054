#pragma once

#include "record_store.h"

#include <QFuture>
#include <optional>

// What a letter carries beside its own row, written with it and its audit record in one
// transaction.
struct LetterFollow
{
    // Incoming: the date its reply is due, or nothing when it awaits none.
    std::optional<QString> replyDue = std::nullopt;
    // Outgoing: the incoming letter it answers, or nothing. A new link marks that letter
    // "مكتمل" (unless it is "مؤرشف"), audited as an edit of it.
    std::optional<qint64> answers = std::nullopt;
};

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
    // "replyDue" (NULL for the others) with "awaiting" (1 until answered) and the number of
    // replies linked to it as "replies"; an outgoing one that answers an incoming letter
    // carries that letter's number as "answersNo", its id as "answersId" and its subject as
    // "answersSubject" (all NULL for the others; the id and subject also once it is deleted).
    QFuture<Rows> list(const QString &search, int limit);
    // The same found by number, subject or party alone, never by what a scan says: a clerk
    // choosing a letter by its number must see that letter first, not one whose scan quotes
    // the number.
    QFuture<Rows> choices(const QString &search, int limit);
    // One letter with what list() joins to it (and, for an outgoing one, "answersId": the
    // letter it answers, NULL once that was deleted), or nothing.
    QFuture<std::optional<Row>> letter(qint64 id);

    using Follow = LetterFollow;
    QFuture<qint64> add(const Row &row, Follow follow = {});
    // `opened`: the letter as the clerk opened it (an edit over another clerk's is refused).
    QFuture<void> update(
        qint64 id, const Row &row, Follow follow = {}, std::optional<Row> opened = std::nullopt);
    QFuture<void> remove(qint64 id, const QString &number);

    // The letters linked to one of this register: for an incoming letter the replies to it,
    // oldest first; for an outgoing one the letter it answers. Each with "id" (NULL for a
    // letter since deleted), "bookNo", "bookDate", "party" and "subject".
    QFuture<Rows> links(qint64 id);

private:
    // What list() and letter() join to the letter, named "t".
    std::pair<QString, QString> joined() const;
    // Written with an incoming letter: its due date as given (none: it awaits no reply).
    Alongside deadline(std::optional<QString> replyDue) const;
    // Written with an outgoing letter: its link to the letter it answers (none: no link).
    Alongside answering(std::optional<qint64> incomingId, const QString &number) const;

    bool _incoming;
};
