#include "search_index.h"

#include "app_error.h"
#include "arabic_folding.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

const QList<Table> &indexedTables()
{
    static const QList<Table> tables
        = {Table::Employees, Table::IncomingBooks, Table::OutgoingBooks, Table::Documents};
    return tables;
}

void exec(QSqlDatabase &db, const QString &sql, const QVariantList &args = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql)) throw AppError::sql(q.lastError());
    for (qsizetype i = 0; i < args.size(); ++i)
        q.bindValue(int(i), args.at(i));
    if (!q.exec()) throw AppError::sql(q.lastError());
}

// What the index was built from: each table's row count, highest id and the time stamps of
// its rows, hashed. Cheap enough to read at every start.
QString fingerprint(QSqlDatabase &db)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (Table table : indexedTables()) {
        const QString name = Schema::tableName(table);
        const QString stamp = Schema::hasColumn(table, u"updatedAt"_s)
            ? u"COALESCE(updatedAt, createdAt, '')"_s
            : u"COALESCE(createdAt, '')"_s;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(u"SELECT id, %1 FROM main.%2 ORDER BY id"_s.arg(stamp, name)))
            throw AppError::sql(q.lastError());
        hash.addData(name.toUtf8());
        qint64 rows = 0;
        while (q.next()) {
            ++rows;
            hash.addData(QByteArray::number(q.value(0).toLongLong()));
            hash.addData(q.value(1).toString().toUtf8());
        }
        hash.addData(QByteArray::number(rows));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString storedState(QSqlDatabase &db, const QString &key)
{
    QSqlQuery q(db);
    q.prepare(u"SELECT value FROM search.state WHERE key = ?"_s);
    q.addBindValue(key);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

void storeState(QSqlDatabase &db, const QString &key, const QString &value)
{
    exec(db, u"INSERT OR REPLACE INTO search.state (key, value) VALUES (?, ?)"_s, {key, value});
}

QString folded(const QStringList &columns)
{
    QStringList out;
    for (const QString &c : columns)
        out.append(u"fold("_s + c + u")"_s);
    return out.join(u", "_s);
}

} // namespace

namespace SearchIndex {

const QStringList &columns(Table table)
{
    // Every column any search reads: the global search's and the list pages' filters.
    static const QStringList employees
        = {u"fullName"_s, u"employeeNo"_s, u"nationalCardNo"_s, u"phone"_s, u"jobTitle"_s};
    static const QStringList incoming = {u"bookNo"_s, u"subject"_s, u"fromEntity"_s};
    static const QStringList outgoing = {u"bookNo"_s, u"subject"_s, u"toEntity"_s};
    static const QStringList documents = {u"title"_s, u"category"_s, u"documentNo"_s};
    static const QStringList none;
    switch (table) {
    case Table::Employees:
        return employees;
    case Table::IncomingBooks:
        return incoming;
    case Table::OutgoingBooks:
        return outgoing;
    case Table::Documents:
        return documents;
    default:
        return none;
    }
}

QString fileFor(const QString &databasePath)
{
    return QFileInfo(databasePath).dir().filePath(u"search_index.db"_s);
}

QString indexTable(Table table)
{
    return u"search."_s + Schema::tableName(table) + u"_idx"_s;
}

bool open(QSqlDatabase &db, const QString &databasePath)
{
    exec(db, u"ATTACH DATABASE ? AS search"_s, {fileFor(databasePath)});
    exec(db, u"CREATE TABLE IF NOT EXISTS search.state (key TEXT PRIMARY KEY, value TEXT)"_s);
    for (Table table : indexedTables())
        exec(db,
            u"CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(%2, tokenize = 'trigram')"_s.arg(
                indexTable(table), columns(table).join(u", "_s)));
    // Until the next clean close the index may run ahead of what is recorded: a crash in
    // between leaves "clean" off, and the next start builds it again.
    const bool clean = storedState(db, u"clean"_s) == u"1"_s;
    if (!clean || storedState(db, u"fingerprint"_s) != fingerprint(db)) rebuild(db);
    storeState(db, u"clean"_s, u"0"_s);
    return true;
}

void closeCleanly(QSqlDatabase &db)
{
    storeState(db, u"fingerprint"_s, fingerprint(db));
    storeState(db, u"clean"_s, u"1"_s);
}

void rebuild(QSqlDatabase &db)
{
    exec(db, u"BEGIN"_s);
    try {
        for (Table table : indexedTables()) {
            exec(db, u"DELETE FROM %1"_s.arg(indexTable(table)));
            exec(db,
                u"INSERT INTO %1 (rowid, %2) SELECT id, %3 FROM main.%4"_s.arg(indexTable(table),
                    columns(table).join(u", "_s), folded(columns(table)),
                    Schema::tableName(table)));
        }
        exec(db, u"COMMIT"_s);
    } catch (...) {
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        throw;
    }
}

void refresh(QSqlDatabase &db, Table table, qint64 id)
{
    if (columns(table).isEmpty()) return;
    exec(db, u"DELETE FROM %1 WHERE rowid = ?"_s.arg(indexTable(table)), {id});
    exec(db,
        u"INSERT INTO %1 (rowid, %2) SELECT id, %3 FROM main.%4 WHERE id = ?"_s.arg(
            indexTable(table), columns(table).join(u", "_s), folded(columns(table)),
            Schema::tableName(table)),
        {id});
}

QString match(const QStringList &columns, const QString &typed)
{
    const QString text = ArabicFolding::fold(typed.trimmed());
    if (text.contains(u'%') || text.contains(u'_')) return {};
    // Three code points at least: what a trigram can find.
    if (text.toUcs4().size() < 3) return {};
    QString phrase = text;
    phrase.replace(u'"', u"\"\""_s);
    return u"{"_s + columns.join(u' ') + u"} : \""_s + phrase + u"\""_s;
}

} // namespace SearchIndex
