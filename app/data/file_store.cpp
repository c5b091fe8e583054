/*
 * Keeps the notes about stored files in the database: a fingerprint row per path in file_prints,
 * joined by path to the records that name the file. One UNION statement over the record tables and
 * attachment_versions feeds both the search for paths without a fingerprint and the full listing,
 * so a source added there reaches both. Writes run as jobs in AppDatabase::write and report
 * FilePrints as touched; reads run in AppDatabase::read, and both answer through futures. Two
 * static helpers turn such a row, or a byte count, into Arabic text for display.
 */
#include "file_store.h"

#include "app_database.h"
#include "change.h"
#include "date_text.h"
#include "file_transfer.h"
#include "sql.h"

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace {

// Each record's stored paths with what the check and the warnings say of the record.
const QString namedPathsSql
    = u"SELECT attachmentPath AS path, 'incoming' AS kind, id, bookNo AS title, bookDate AS "
      "date FROM incoming_books "
      "UNION ALL SELECT attachmentPath, 'outgoing', id, bookNo, bookDate FROM outgoing_books "
      "UNION ALL SELECT filePath, 'document', id, title, documentDate FROM documents "
      "UNION ALL SELECT photoPath, 'employee', id, fullName, NULL FROM employees "
      "UNION ALL SELECT v.path, 'version:' || v.recordTable, v.recordId, "
      "COALESCE(i.bookNo, o.bookNo, d.title), v.replacedAt FROM attachment_versions v "
      "LEFT JOIN incoming_books i ON v.recordTable = 'incoming_books' AND i.id = v.recordId "
      "LEFT JOIN outgoing_books o ON v.recordTable = 'outgoing_books' AND o.id = v.recordId "
      "LEFT JOIN documents d ON v.recordTable = 'documents' AND d.id = v.recordId"_s;

} // namespace

const QString &FileStore::namedPaths()
{
    return namedPathsSql;
}

QString FileStore::holderName(const Row &holder)
{
    QString kind = holder.text(u"kind"_s);
    QString prefix;
    // "version:" is 8 characters, so "version:outgoing_books" leaves "outgoing_books", which
    // becomes "outgoing". Any table other than the two letter tables is worded as a document.
    if (kind.startsWith(u"version:"_s)) {
        prefix = u"إصدار سابق لمرفق "_s;
        kind = kind.mid(8);
        kind = kind == u"incoming_books"_s ? u"incoming"_s
            : kind == u"outgoing_books"_s  ? u"outgoing"_s
                                           : u"document"_s;
    }
    QString text = prefix
        + (kind == u"incoming"_s        ? u"الكتاب الوارد رقم "_s
                : kind == u"outgoing"_s ? u"الكتاب الصادر رقم "_s
                : kind == u"employee"_s ? u"صورة الموظف "_s
                                        : u"الوثيقة "_s)
        + isolated(holder.text(u"title"_s));
    // Only a current letter or document gets its date: for an earlier version the "date" column is
    // when it was replaced, and for an employee it is NULL. A date that cannot be read is left
    // out.
    if (prefix.isEmpty() && kind != u"employee"_s)
        if (const std::optional<QDate> day = DateText::dayOf(holder.text(u"date"_s)))
            text += u" ("_s + isolated(day->toString(u"yyyy-MM-dd"_s)) + u')';
    return text;
}

QString FileStore::sizeText(qint64 bytes)
{
    // The number and its unit never part at the end of a line.
    if (bytes < 1024) return u"%1\u00a0بايت"_s.arg(bytes);
    const QStringList units = {u"كيلوبايت"_s, u"ميغابايت"_s, u"غيغابايت"_s};
    // 1,048,550 bytes are 1023.97 of the first unit, so they move on and show as 1.0 of the
    // second. The last unit has no next one, so its number may grow past 1024.
    double size = double(bytes) / 1024;
    qsizetype unit = 0;
    // A size that one decimal would show as 1024.0 is the next unit's 1.0.
    while (size >= 1023.95 && unit + 1 < units.size()) {
        size /= 1024;
        ++unit;
    }
    return u"%1\u00a0%2"_s.arg(QString::number(size, 'f', 1), units.at(unit));
}

FileStore::FileStore(AppDatabase &db)
    : _db(db)
{ }

QFuture<void> FileStore::record(QString path, FilePrint print)
{
    // The path is the conflict key, so recording it again overwrites the hash, size and time in
    // place and a path keeps a single row.
    return _db.write<void>([path, print](Change &change) {
        Sql::run(change.db(),
            u"INSERT INTO file_prints (path, sha256, size, printedAt) VALUES (?, ?, ?, ?) "
            "ON CONFLICT(path) DO UPDATE SET sha256 = excluded.sha256, size = excluded.size, "
            "printedAt = excluded.printedAt"_s,
            {path, print.sha256, print.size, DateText::now()});
        change.touched(Table::FilePrints, 0);
    });
}

// The arguments are taken by value because the coroutine still needs them after it suspends. The
// upload comes first: if it throws, record() is not reached and no fingerprint is noted for
// content the server did not get. The fingerprint the upload gives replaces the caller's.
QCoro::Task<> FileStore::keep(QString path, QString fullPath, FilePrint print)
{
    if (_db.transfer().active()) print = co_await _db.transfer().upload(fullPath);
    co_await record(path, print);
}

QFuture<void> FileStore::forget(QStringList paths)
{
    // All the paths go in one write job. A path without a fingerprint deletes nothing and is no
    // error.
    return _db.write<void>([paths](Change &change) {
        for (const QString &path : paths)
            Sql::run(change.db(), u"DELETE FROM file_prints WHERE path = ?"_s, {path});
        change.touched(Table::FilePrints, 0);
    });
}

QFuture<Rows> FileStore::holders(QString sha256)
{
    // The same hash is bound three times, once for each part of the union. The LIMIT covers the
    // whole union, not each part.
    return _db.read<Rows>([sha256](QSqlDatabase &db) {
        return Sql::select(db,
            u"SELECT 'incoming' AS kind, b.id, b.bookNo AS title, b.bookDate AS date, p.path "
            "FROM file_prints p JOIN incoming_books b ON b.attachmentPath = p.path "
            "WHERE p.sha256 = ? "
            "UNION ALL SELECT 'outgoing', b.id, b.bookNo, b.bookDate, p.path "
            "FROM file_prints p JOIN outgoing_books b ON b.attachmentPath = p.path "
            "WHERE p.sha256 = ? "
            "UNION ALL SELECT 'document', d.id, d.title, d.documentDate, p.path "
            "FROM file_prints p JOIN documents d ON d.filePath = p.path WHERE p.sha256 = ? "
            "LIMIT 10"_s,
            {sha256, sha256, sha256});
    });
}

QFuture<QStringList> FileStore::unprinted(QString after, int limit)
{
    // Made for going through the paths in portions: pass the last path received as `after` to get
    // the next ones. DISTINCT gives a path that several records name only once, and NULL paths
    // drop out in the comparison.
    return _db.read<QStringList>([after, limit](QSqlDatabase &db) {
        QStringList out;
        const Rows rows = Sql::select(db,
            u"SELECT DISTINCT n.path FROM (%1) n WHERE n.path > ? AND NOT EXISTS "
            "(SELECT 1 FROM file_prints p WHERE p.path = n.path) ORDER BY n.path LIMIT ?"_s.arg(
                FileStore::namedPaths()),
            // A null text would bind as NULL, which nothing is greater than.
            {after.isNull() ? u""_s : after, limit});
        // Paths of spaces alone are dropped after the LIMIT has counted them, so a list can be
        // shorter than `limit` with more paths still to come.
        for (const Row &row : rows)
            if (!row.text(u"path"_s).trimmed().isEmpty()) out.append(row.text(u"path"_s));
        return out;
    });
}

QFuture<Rows> FileStore::referenced()
{
    // The LEFT JOIN keeps paths that have no fingerprint. There is no DISTINCT here: a file named
    // by two records gives two rows, so each holder can be told.
    return _db.read<Rows>([](QSqlDatabase &db) {
        return Sql::select(db,
            u"SELECT n.path, n.kind, n.id, n.title, n.date, p.sha256, p.size FROM (%1) n "
            "LEFT JOIN file_prints p ON p.path = n.path "
            "WHERE n.path IS NOT NULL AND TRIM(n.path) <> '' ORDER BY n.path"_s.arg(
                FileStore::namedPaths()));
    });
}

QFuture<Rows> FileStore::versions(Table table, qint64 recordId)
{
    // attachment_versions holds the table's name as text, so this name must match what is stored
    // in recordTable, as namedPathsSql also expects. The highest id counts as the latest.
    const QString name = Schema::tableName(table);
    return _db.read<Rows>([name, recordId](QSqlDatabase &db) {
        return Sql::select(db,
            u"SELECT v.id, v.path, v.replacedAt, v.replacedBy, p.size FROM attachment_versions v "
            "LEFT JOIN file_prints p ON p.path = v.path "
            "WHERE v.recordTable = ? AND v.recordId = ? ORDER BY v.id DESC"_s,
            {name, recordId});
    });
}
