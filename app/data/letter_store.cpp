#include "letter_store.h"

#include "change.h"
#include "sql.h"

using namespace Qt::StringLiterals;

LetterStore::LetterStore(AppDatabase &db, bool incoming)
    : RecordStore(db, incoming ? Table::IncomingBooks : Table::OutgoingBooks,
        incoming ? u"الوارد"_s : u"الصادر"_s)
    , _incoming(incoming)
{ }

QString LetterStore::partyColumn() const
{
    return _incoming ? u"fromEntity"_s : u"toEntity"_s;
}

QFuture<Rows> LetterStore::list(const QString &search, int limit)
{
    const QStringList columns = {u"bookNo"_s, u"subject"_s, partyColumn()};
    if (!_incoming) return newest(columns, search, limit);
    return newest(columns, search, limit,
        {u", d.replyDue AS replyDue"_s, u"LEFT JOIN reply_deadlines d ON d.incomingId = t.id"_s});
}

RecordStore::Alongside LetterStore::deadline(std::optional<QString> replyDue) const
{
    if (!_incoming) return {};
    return [replyDue](Change &change, qint64 id) {
        Sql::run(change.db(), u"DELETE FROM reply_deadlines WHERE incomingId = ?"_s, {id});
        change.touched(Table::ReplyDeadlines, id);
        if (replyDue)
            change.insert(
                Table::ReplyDeadlines, Row {{u"incomingId"_s, id}, {u"replyDue"_s, *replyDue}});
    };
}

QFuture<qint64> LetterStore::add(const Row &row, std::optional<QString> replyDue)
{
    return addRow(row, u"إضافة الكتاب رقم "_s + row.text(u"bookNo"_s), deadline(replyDue));
}

QFuture<void> LetterStore::update(qint64 id, const Row &row, std::optional<QString> replyDue)
{
    return updateRow(id, row, u"تعديل الكتاب رقم "_s + row.text(u"bookNo"_s), deadline(replyDue));
}

QFuture<void> LetterStore::remove(qint64 id, const QString &number)
{
    return removeRow(id, u"حذف الكتاب رقم "_s + number);
}
