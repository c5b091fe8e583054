/*
 * Works out which attachments still need their text read, and keeps one result per path. A reader
 * pages through unread, reads each file and hands the outcome to keep, which makes the file drop
 * out of the next page. unread and unreadCount are built from the same union of tables and the
 * same condition, so the two must keep sharing them to agree.
 */
#include "text_store.h"

#include "app_database.h"
#include "change.h"
#include "date_text.h"
#include "sql.h"

using namespace Qt::StringLiterals;

namespace {

// The attachments that are read, with the record that holds each (and its number or title).
const QString attachments
    = u"SELECT attachmentPath AS path, 'incoming' AS kind, id, createdAt, bookNo AS name "
      "FROM incoming_books "
      "UNION ALL SELECT attachmentPath, 'outgoing', id, createdAt, bookNo FROM outgoing_books "
      "UNION ALL SELECT filePath, 'document', id, createdAt, title FROM documents"_s;

// Unread: never read, read by another engine, or fingerprinted again since it was read, with
// another content. (A file whose content was changed behind the archive's back, which the
// archive check reports, is read once, not at every start.)
const QString unreadCondition
    = u"n.path IS NOT NULL AND TRIM(n.path) <> '' AND NOT EXISTS (SELECT 1 FROM "
      "attachment_texts t LEFT JOIN file_prints p ON p.path = t.path WHERE t.path = n.path AND "
      "t.engine = ? AND (p.sha256 IS NULL OR p.sha256 = t.sha256 OR p.printedAt <= t.readAt))"_s;

} // namespace

// keep stores these names in the state column, so renaming one leaves the rows already written
// with a name that stateOf no longer knows.
QString ReadText::stateName(State state)
{
    switch (state) {
    case State::Done:
        return u"done"_s;
    case State::NotReadable:
        return u"not-readable"_s;
    case State::Failed:
        break;
    }
    return u"failed"_s;
}

// Tries each state through stateName, so the two directions cannot drift apart. A new state must
// be added to this list too; an unknown name gives nullopt.
std::optional<ReadText::State> ReadText::stateOf(const QString &name)
{
    for (State s : {State::Done, State::NotReadable, State::Failed})
        if (stateName(s) == name) return s;
    return std::nullopt;
}

TextStore::TextStore(AppDatabase &db)
    : _db(db)
{ }

QFuture<Rows> TextStore::unread(QString engine, int limit, std::optional<Row> after)
{
    return _db.read<Rows>([engine, limit, after](QSqlDatabase &db) {
        // The values must follow the order of the placeholders: the engine in unreadCondition,
        // then the five of the continuation, then the limit.
        QVariantList args = {engine};
        QString later;
        if (after) {
            // The order below, continued.
            later = u" AND (n.createdAt < ? OR (n.createdAt = ? AND (n.kind > ? OR (n.kind = ? "
                    "AND n.id < ?))))"_s;
            // After a row created at T, of kind 'incoming' with id 7, come the rows created before
            // T, those of T with kind 'outgoing', and those of T and 'incoming' with id 6 or
            // lower.
            const QString created = after->text(u"createdAt"_s);
            const QString kind = after->text(u"kind"_s);
            args += {created, created, kind, kind, after->value(u"id"_s)};
        }
        args.append(limit);
        return Sql::select(db,
            u"SELECT n.path, n.kind, n.id, n.createdAt, n.name FROM (%1) n WHERE %2%3 "
            "ORDER BY n.createdAt DESC, n.kind, n.id DESC LIMIT ?"_s.arg(
                attachments, unreadCondition, later),
            args);
    });
}

QFuture<qint64> TextStore::unreadCount(QString engine)
{
    // Takes no position, so files that a paged run has passed without keeping a result are still
    // counted.
    return _db.read<qint64>([engine](QSqlDatabase &db) {
        return Sql::value(db,
            u"SELECT count(*) FROM (%1) n WHERE %2"_s.arg(attachments, unreadCondition), {engine})
            .toLongLong();
    });
}

QFuture<void> TextStore::keep(QString path, QString engine, ReadText text)
{
    return _db.write<void>([path, engine, text](Change &change) {
        Sql::run(change.db(),
            u"INSERT INTO attachment_texts (path, sha256, pages, content, engine, readAt, state, "
            "reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET "
            "sha256 = excluded.sha256, pages = excluded.pages, content = excluded.content, "
            "engine = excluded.engine, readAt = excluded.readAt, state = excluded.state, "
            "reason = excluded.reason"_s,
            // A failure has no text and may have no fingerprint: empty, never NULL.
            {path, text.sha256.isNull() ? u""_s : text.sha256, text.pages,
                text.content.isNull() ? u""_s : text.content, engine, DateText::now(),
                ReadText::stateName(text.state),
                text.reason.isEmpty() ? QVariant() : QVariant(text.reason)});
        // The id is looked up by path because the upsert may have updated an existing row instead
        // of inserting one.
        change.touched(Table::AttachmentTexts,
            Sql::value(change.db(), u"SELECT id FROM attachment_texts WHERE path = ?"_s, {path})
                .toLongLong());
    });
}

QFuture<std::optional<Row>> TextStore::of(QString path)
{
    return _db.read<std::optional<Row>>([path](QSqlDatabase &db) -> std::optional<Row> {
        const Rows rows = Sql::select(db,
            u"SELECT state, pages, content, reason, readAt, engine, sha256 FROM "
            "attachment_texts WHERE path = ?"_s,
            {path});
        if (rows.isEmpty()) return std::nullopt;
        return rows.first();
    });
}

QFuture<void> TextStore::readAgain(QString path)
{
    // Changes only the engine, so the row no longer counts as a result of the engine that wrote
    // it, while its text stays until keep replaces it. A path without a row updates nothing.
    return _db.write<void>([path](Change &change) {
        Sql::run(change.db(), u"UPDATE attachment_texts SET engine = '' WHERE path = ?"_s, {path});
        change.touched(Table::AttachmentTexts, 0);
    });
}
