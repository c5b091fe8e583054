/*
 * Serves both registers with one class: `_incoming` picks the table, the other party's column, the
 * joined columns and what is written beside the letter. add() and update() hand RecordStore a
 * callback that receives the letter's id and writes the due date or the reply link through the
 * same Change as the row. The reading methods share joined(), so lists and single letters carry
 * the same extra columns.
 */
#include "letter_store.h"

#include "app_database.h"
#include "change.h"
#include "date_text.h"
#include "sql.h"

using namespace Qt::StringLiterals;

LetterStore::LetterStore(AppDatabase &db, bool incoming)
    : RecordStore(db, incoming ? Table::IncomingBooks : Table::OutgoingBooks,
        incoming ? u"الوارد"_s : u"الصادر"_s)
    , _incoming(incoming)
{
    keepVersionsOf(u"attachmentPath"_s);
}

QString LetterStore::partyColumn() const
{
    return _incoming ? u"fromEntity"_s : u"toEntity"_s;
}

std::pair<QString, QString> LetterStore::joined() const
{
    // The first text starts with a comma because it extends a column list; the second is the join
    // itself. LEFT JOIN keeps letters that answer nothing. The answered letter's number comes from
    // the link's own copy, so it does not depend on that letter's row.
    if (!_incoming)
        return {u", l.incomingNo AS answersNo, l.incomingId AS answersId, "
                "a.subject AS answersSubject"_s,
            u"LEFT JOIN reply_links l ON l.outgoingId = t.id "
            "LEFT JOIN incoming_books a ON a.id = l.incomingId"_s};
    // The replies are counted in a subquery because joining reply_links would repeat the letter:
    // one with three replies would appear three times.
    return {u", d.replyDue AS replyDue, d.awaiting AS awaiting, "
            "(SELECT COUNT(*) FROM reply_links r WHERE r.incomingId = t.id) AS replies"_s,
        u"LEFT JOIN reply_deadlines d ON d.incomingId = t.id"_s};
}

QFuture<Rows> LetterStore::list(const QString &search, int limit)
{
    return newest({u"bookNo"_s, u"subject"_s, partyColumn()}, search, limit, joined());
}

QFuture<Rows> LetterStore::choices(const QString &search, int limit)
{
    return newest({u"bookNo"_s, u"subject"_s, partyColumn()}, search, limit, joined(),
        SearchKeeper::Reach::OwnColumns);
}

QFuture<std::optional<Row>> LetterStore::letter(qint64 id)
{
    return one(id, joined());
}

QFuture<Rows> LetterStore::links(qint64 id)
{
    // The inner join leaves out a link whose outgoing letter is gone. The other direction keeps
    // its link and falls back on the number stored in it.
    const QString sql = _incoming
        ? u"SELECT o.id, o.bookNo, o.bookDate, o.toEntity AS party, o.subject "
          "FROM reply_links l JOIN outgoing_books o ON o.id = l.outgoingId "
          "WHERE l.incomingId = ? ORDER BY o.id"_s
        : u"SELECT i.id, COALESCE(i.bookNo, l.incomingNo) AS bookNo, i.bookDate, "
          "i.fromEntity AS party, i.subject FROM reply_links l "
          "LEFT JOIN incoming_books i ON i.id = l.incomingId WHERE l.outgoingId = ?"_s;
    return _db.read<Rows>([sql, id](QSqlDatabase &db) { return Sql::select(db, sql, {id}); });
}

RecordStore::Alongside LetterStore::deadline(std::optional<QString> replyDue) const
{
    // An empty callback for the other register, which add() and update() test for before calling.
    if (!_incoming) return {};
    return [replyDue](Change &change, qint64 id) {
        // Deleting first lets one path serve a new, a changed and a cleared date; with no date
        // given, the delete is the whole work.
        Sql::run(change.db(), u"DELETE FROM reply_deadlines WHERE incomingId = ?"_s, {id});
        change.touched(Table::ReplyDeadlines, id);
        if (replyDue)
            change.insert(
                Table::ReplyDeadlines, Row {{u"incomingId"_s, id}, {u"replyDue"_s, *replyDue}});
    };
}

RecordStore::Alongside LetterStore::answering(
    std::optional<qint64> incomingId, const QString &number) const
{
    if (_incoming) return {};
    // Built here, on the UI thread, where the session is.
    // The numbers kept whole: "202/س" beside Arabic words would otherwise be read apart.
    const AuditRecord answered = AuditRecord::of(u"تعديل"_s, u"الوارد"_s, incomingId,
        u"تعديل الكتاب رقم %1: الحالة مكتمل، أُجيب بالكتاب الصادر رقم %2"_s);
    return [incomingId, number, answered](Change &change, qint64 id) {
        QSqlDatabase &db = change.db();
        // Read before the delete below, since the old link decides later whether this one is new.
        const QVariant was
            = Sql::value(db, u"SELECT incomingId FROM reply_links WHERE outgoingId = ?"_s, {id});
        const std::optional<qint64> before
            = was.isNull() ? std::nullopt : std::optional<qint64>(was.toLongLong());
        Sql::run(db, u"DELETE FROM reply_links WHERE outgoingId = ?"_s, {id});
        change.touched(Table::ReplyLinks, id);
        // Clearing the link ends here: the letter it pointed to keeps its status.
        if (!incomingId) return;
        // Looked up now because the letter may have been deleted since the clerk chose it.
        const Rows letter = Sql::select(
            db, u"SELECT bookNo, status FROM incoming_books WHERE id = ?"_s, {*incomingId});
        if (letter.isEmpty())
            throw AppError::of(
                AppError::Kind::NotFound, u"الكتاب الوارد الذي اخترته لم يعد موجوداً؛ اختر غيره"_s);
        const QString incomingNo = letter.first().text(u"bookNo"_s);
        change.insert(Table::ReplyLinks,
            Row {{u"outgoingId"_s, id}, {u"incomingId"_s, *incomingId},
                {u"incomingNo"_s, incomingNo}});
        // Only a new link answers the letter: a clerk who reopened it since keeps it open.
        const QString status = letter.first().text(u"status"_s);
        // Saving an outgoing letter linked to 7 with 7 again stops here. Moving its link from 7 to
        // 9 goes on to complete 9, and 7 stays as it was.
        if (before == incomingId || status == u"مكتمل"_s || status == u"مؤرشف"_s) return;
        change.update(Table::IncomingBooks, *incomingId, Row {{u"status"_s, u"مكتمل"_s}});
        AuditRecord record = answered;
        // Both numbers go into one arg() call, so a "%2" inside the first is not taken for a
        // placeholder. The text is filled in only here because the incoming number has just been
        // read.
        record.details = answered.details->arg(isolated(incomingNo), isolated(number));
        change.audit(record);
    };
}

QFuture<qint64> LetterStore::add(const Row &row, Follow follow)
{
    const QString number = row.text(u"bookNo"_s);
    const Alongside due = deadline(follow.replyDue);
    const Alongside link = answering(follow.answers, number);
    // Exactly one of the two callbacks is set, so the Follow field of the other register is
    // ignored.
    return addRow(row, u"إضافة الكتاب رقم "_s + number, [due, link](Change &change, qint64 id) {
        if (due) due(change, id);
        if (link) link(change, id);
    });
}

// `follow` replaces what was stored: with the default one an incoming letter loses its due date
// and an outgoing one its link. A caller must pass again whatever is to stay.
QFuture<void> LetterStore::update(
    qint64 id, const Row &row, Follow follow, std::optional<Row> opened)
{
    const QString number = row.text(u"bookNo"_s);
    const Alongside due = deadline(follow.replyDue);
    const Alongside link = answering(follow.answers, number);
    return updateRow(
        id, row, u"تعديل الكتاب رقم "_s + number,
        [due, link](Change &change, qint64 at) {
            if (due) due(change, at);
            if (link) link(change, at);
        },
        std::move(opened));
}

QFuture<void> LetterStore::remove(qint64 id, const QString &number)
{
    return removeRow(id, u"حذف الكتاب رقم "_s + number);
}
