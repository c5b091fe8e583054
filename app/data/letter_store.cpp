#include "letter_store.h"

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
    return newest({u"bookNo"_s, u"subject"_s, partyColumn()}, search, limit);
}

QFuture<qint64> LetterStore::add(const Row &row)
{
    return addRow(row, u"إضافة الكتاب رقم "_s + row.text(u"bookNo"_s));
}

QFuture<void> LetterStore::update(qint64 id, const Row &row)
{
    return updateRow(id, row, u"تعديل الكتاب رقم "_s + row.text(u"bookNo"_s));
}

QFuture<void> LetterStore::remove(qint64 id, const QString &number)
{
    return removeRow(id, u"حذف الكتاب رقم "_s + number);
}
