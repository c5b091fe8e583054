#include "search_index.h"

#include "app_error.h"
#include "arabic_folding.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// Rows read from the database per statement while building: small enough that a write on
// the worker waits only a moment for the builder's read to end.
constexpr int buildChunk = 10000;

QSqlQuery exec(QSqlDatabase &db, const QString &sql, const QVariantList &args = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw AppError::sql(q.lastError());
    for (qsizetype i = 0; i < args.size(); ++i)
        q.bindValue(int(i), args.at(i));
    if (!q.exec()) throw AppError::sql(q.lastError());
    return q;
}

// What the index was built from: each table's row count, ids and the time stamps of its
// rows, hashed. Cheap enough to read at every start.
QString fingerprint(QSqlDatabase &db)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An index folded by another rule, or laid out in another form, is as stale as one of
    // other rows.
    hash.addData(QByteArray::number(ArabicFolding::version));
    hash.addData(QByteArrayLiteral("rows only"));
    for (Table table : SearchIndex::tables()) {
        const QString name = Schema::tableName(table);
        const QString stamp = Schema::hasColumn(table, u"updatedAt"_s)
            ? u"COALESCE(updatedAt, createdAt, '')"_s
            : Schema::hasColumn(table, u"readAt"_s) ? u"COALESCE(readAt, '')"_s
                                                    : u"COALESCE(createdAt, '')"_s;
        QSqlQuery q = exec(db, u"SELECT id, %1 FROM main.%2 ORDER BY id"_s.arg(stamp, name));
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

QString storedState(QSqlDatabase &db, const QString &schema, const QString &key)
{
    QSqlQuery q(db);
    q.prepare(u"SELECT value FROM %1.state WHERE key = ?"_s.arg(schema));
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

QString indexTableIn(const QString &schema, Table table)
{
    return schema + u"."_s + Schema::tableName(table) + u"_idx"_s;
}

void createTables(QSqlDatabase &db, const QString &schema)
{
    exec(db,
        u"CREATE TABLE IF NOT EXISTS %1.state (key TEXT PRIMARY KEY, value TEXT)"_s.arg(schema));
    // The search only asks which rows match: no column sizes are kept for ranking, and each
    // trigram records only the rows that hold it, not where (a third of the size). The
    // folded text kept beside it tells whether the trigrams stand together in one of the
    // columns asked for.
    for (Table table : SearchIndex::tables())
        exec(db,
            u"CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(%2, tokenize = 'trigram', "
            "detail = none, columnsize = 0)"_s.arg(
                indexTableIn(schema, table), SearchIndex::columns(table).join(u", "_s)));
}

// The builder's own connection, removed however the build ends.
class OwnConnection
{
public:
    explicit OwnConnection(const QString &databasePath)
        : _name(u"search-index-%1"_s.arg(quintptr(this)))
    {
        _db = QSqlDatabase::addDatabase(u"QSQLITE"_s, _name);
        _db.setDatabaseName(databasePath);
        if (!_db.open()) throw AppError::sql(_db.lastError());
        if (!ArabicFolding::install(_db))
            throw AppError::raw(u"the search's folding function could not be installed"_s);
    }
    ~OwnConnection()
    {
        _db.close();
        _db = QSqlDatabase();
        QSqlDatabase::removeDatabase(_name);
    }
    QSqlDatabase &db() { return _db; }

private:
    QString _name;
    QSqlDatabase _db;
};

// Whether the index file matches the database as it is now.
bool isCurrent(QSqlDatabase &db, const QString &indexPath)
{
    if (!QFileInfo::exists(indexPath)) return false;
    try {
        exec(db, u"ATTACH DATABASE ? AS previous"_s, {indexPath});
    } catch (const std::exception &) {
        return false;
    }
    bool current = false;
    try {
        // Every table present, closed cleanly, and built from these very rows.
        QSqlQuery q
            = exec(db, u"SELECT count(*) FROM previous.sqlite_schema WHERE name IN (%1)"_s.arg([] {
                  QStringList names;
                  for (Table t : SearchIndex::tables())
                      names.append(u"'"_s + Schema::tableName(t) + u"_idx'"_s);
                  return names.join(u", "_s);
              }()));
        const bool complete = q.next() && q.value(0).toInt() == SearchIndex::tables().size();
        q = QSqlQuery();
        current = complete && storedState(db, u"previous"_s, u"clean"_s) == u"1"_s
            && storedState(db, u"previous"_s, u"fingerprint"_s) == fingerprint(db);
    } catch (const std::exception &) {
        current = false; // unreadable: built again
    }
    QSqlQuery(db).exec(u"DETACH DATABASE previous"_s);
    return current;
}

void removeWithJournal(const QString &file)
{
    QFile::remove(file);
    QFile::remove(file + u"-journal"_s);
}

} // namespace

namespace SearchIndex {

const QList<Table> &tables()
{
    static const QList<Table> indexed = {Table::Employees, Table::IncomingBooks,
        Table::OutgoingBooks, Table::Documents, Table::AttachmentTexts};
    return indexed;
}

const QStringList &columns(Table table)
{
    // Every column any search reads: the global search's and the list pages' filters.
    static const QStringList employees
        = {u"fullName"_s, u"employeeNo"_s, u"nationalCardNo"_s, u"phone"_s, u"jobTitle"_s};
    static const QStringList incoming = {u"bookNo"_s, u"subject"_s, u"fromEntity"_s};
    static const QStringList outgoing = {u"bookNo"_s, u"subject"_s, u"toEntity"_s};
    static const QStringList documents = {u"title"_s, u"category"_s, u"documentNo"_s};
    // The text read from the attachments of letters and documents.
    static const QStringList read = {u"content"_s};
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
    case Table::AttachmentTexts:
        return read;
    default:
        return none;
    }
}

QString fileFor(const QString &databasePath)
{
    return QFileInfo(databasePath).dir().filePath(u"search_index.db"_s);
}

QString buildingFileFor(const QString &databasePath)
{
    return fileFor(databasePath) + u".building"_s;
}

QString indexTable(Table table)
{
    return indexTableIn(u"search"_s, table);
}

Prepared prepare(const QString &databasePath, const std::atomic<bool> &cancel,
    const std::function<void(Stage)> &observer)
{
    if (observer) observer(Stage::BeforeReading);
    if (cancel) return Prepared::Cancelled;
    OwnConnection connection(databasePath);
    QSqlDatabase &db = connection.db();
    if (isCurrent(db, fileFor(databasePath))) {
        if (observer) observer(Stage::AfterReading);
        return Prepared::Current;
    }

    const QString building = buildingFileFor(databasePath);
    removeWithJournal(building);
    exec(db, u"ATTACH DATABASE ? AS fresh"_s, {building});
    try {
        // A file nobody reads until it is complete: a crash leaves only something to delete.
        exec(db, u"PRAGMA fresh.journal_mode = OFF"_s);
        createTables(db, u"fresh"_s);
        for (Table table : tables()) {
            const QString into
                = u"INSERT INTO %1 (rowid, %2) SELECT id, %3 FROM main.%4 "
                  "WHERE id > ? ORDER BY id LIMIT %5"_s
                      .arg(indexTableIn(u"fresh"_s, table), columns(table).join(u", "_s),
                          folded(columns(table)), Schema::tableName(table))
                      .arg(buildChunk);
            const QString last = u"SELECT rowid FROM %1 ORDER BY rowid DESC LIMIT 1"_s.arg(
                indexTableIn(u"fresh"_s, table));
            qint64 after = std::numeric_limits<qint64>::min();
            for (;;) {
                if (cancel) {
                    QSqlQuery(db).exec(u"DETACH DATABASE fresh"_s);
                    removeWithJournal(building);
                    return Prepared::Cancelled;
                }
                const int added = exec(db, into, {after}).numRowsAffected();
                if (added < buildChunk) break;
                QSqlQuery q = exec(db, last);
                if (!q.next()) break;
                after = q.value(0).toLongLong();
            }
        }
        exec(db, u"DETACH DATABASE fresh"_s);
        if (observer) observer(Stage::AfterReading);
    } catch (...) {
        QSqlQuery(db).exec(u"DETACH DATABASE fresh"_s);
        removeWithJournal(building);
        throw;
    }
    return Prepared::Built;
}

void attach(QSqlDatabase &db, const QString &databasePath, bool built)
{
    const QString file = fileFor(databasePath);
    if (built) {
        // The old file first, so a crash between the two steps leaves no index, which the
        // next start builds again, rather than a mismatched one.
        removeWithJournal(file);
        if (!QFile::rename(buildingFileFor(databasePath), file))
            throw AppError::raw(u"the search index could not be moved into place"_s);
    }
    exec(db, u"ATTACH DATABASE ? AS search"_s, {file});
    try {
        createTables(db, u"search"_s);
        // Until the next clean close the index may run ahead of what is recorded: a crash
        // in between leaves "clean" off, and the next start builds it again.
        storeState(db, u"clean"_s, u"0"_s);
    } catch (...) {
        detach(db);
        throw;
    }
}

void detach(QSqlDatabase &db)
{
    QSqlQuery(db).exec(u"DETACH DATABASE search"_s);
}

void closeCleanly(QSqlDatabase &db)
{
    const QString rows = fingerprint(db);
    // The mark only spares the next start a rebuild, so it is written without waiting for
    // the disk: on a busy disk its two synced commits made the window's closing wait for
    // seconds. Lost or torn by a power cut, it does not read as clean, and the next start
    // builds the index again.
    exec(db, u"PRAGMA search.synchronous = OFF"_s);
    storeState(db, u"fingerprint"_s, rows);
    storeState(db, u"clean"_s, u"1"_s);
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

QString match(const QString &folded)
{
    const QList<uint> points = folded.toUcs4();
    // Three code points at least: what a trigram can find.
    if (points.size() < 3) return {};
    // Rows holding every trigram of the text, wherever; the caller keeps those that hold the
    // text itself.
    QStringList trigrams;
    for (qsizetype i = 0; i + 3 <= points.size(); ++i) {
        QString trigram
            = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.data() + i), 3);
        trigram.replace(u'"', u"\"\""_s);
        if (const QString quoted = u"\""_s + trigram + u"\""_s; !trigrams.contains(quoted))
            trigrams.append(quoted);
    }
    return trigrams.join(u" AND "_s);
}

QString contentTable(Table table)
{
    return indexTable(table) + u"_content"_s;
}

QString contentColumn(Table table, const QString &column)
{
    const qsizetype at = columns(table).indexOf(column);
    return at < 0 ? QString() : u"c%1"_s.arg(at);
}

} // namespace SearchIndex
