#include "letter_store.h"

#include "app_database.h"
#include "change.h"
#include "search_keeper.h"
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
    return _db.read<Rows>([this, columns, search, limit](QSqlDatabase &db) {
        QString sql = u"SELECT b.*, d.replyDue AS replyDue FROM incoming_books b "
                      "LEFT JOIN reply_deadlines d ON d.incomingId = b.id"_s;
        QVariantList args;
        if (!search.trimmed().isEmpty()) {
            _db.search().catchUp(db);
            const auto [condition, values]
                = _db.search().filter(Table::IncomingBooks, columns, search, u"b"_s, limit);
            sql += u" WHERE "_s + condition;
            args = values;
        }
        sql += u" ORDER BY b.id DESC LIMIT %1"_s.arg(limit);
        return Sql::select(db, sql, args);
    });
}

void LetterStore::writeDeadline(
    Change &change, qint64 id, const std::optional<QString> &replyDue) const
{
    if (!_incoming) return;
    Sql::run(change.db(), u"DELETE FROM reply_deadlines WHERE incomingId = ?"_s, {id});
    change.touched(Table::ReplyDeadlines, id);
    if (replyDue)
        change.insert(
            Table::ReplyDeadlines, Row {{u"incomingId"_s, id}, {u"replyDue"_s, *replyDue}});
}

QFuture<qint64> LetterStore::add(const Row &row, std::optional<QString> replyDue)
{
    const AuditRecord record = AuditRecord::of(
        u"إضافة"_s, entity(), std::nullopt, u"إضافة الكتاب رقم "_s + row.text(u"bookNo"_s));
    return _db.write<qint64>([this, row, replyDue, record](Change &change) {
        const qint64 id = change.insert(table(), row);
        writeDeadline(change, id, replyDue);
        AuditRecord audited = record;
        audited.entityId = id;
        change.audit(audited);
        return id;
    });
}

QFuture<void> LetterStore::update(qint64 id, const Row &row, std::optional<QString> replyDue)
{
    const AuditRecord record
        = AuditRecord::of(u"تعديل"_s, entity(), id, u"تعديل الكتاب رقم "_s + row.text(u"bookNo"_s));
    return _db.write<void>([this, id, row, replyDue, record](Change &change) {
        change.update(table(), id, row);
        writeDeadline(change, id, replyDue);
        change.audit(record);
    });
}

QFuture<void> LetterStore::remove(qint64 id, const QString &number)
{
    return removeRow(id, u"حذف الكتاب رقم "_s + number);
}
