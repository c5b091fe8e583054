/*
 * Reads and changes single rows of one table, for the stores built on it. Reads return futures
 * from AppDatabase::read(); each edit is one lambda given to AppDatabase::write(), in which the
 * row, what goes alongside, any earlier attachment and the audit record are written through the
 * same Change, so an exception drops them all. The write lambdas hold `this`, so the store has to
 * outlive the work it has started.
 */
#include "record_store.h"

#include "app_database.h"
#include "change.h"
#include "dialect.h"
#include "search_keeper.h"
#include "sql.h"

using namespace Qt::StringLiterals;

RecordStore::RecordStore(
    AppDatabase &db, Table table, QString entity, QHash<QString, QString> takenReasons)
    : _db(db)
    , _table(table)
    , _entity(std::move(entity))
    , _takenReasons(std::move(takenReasons))
{ }

QFuture<std::optional<Row>> RecordStore::get(qint64 id)
{
    return one(id);
}

QFuture<std::optional<Row>> RecordStore::one(qint64 id, std::pair<QString, QString> joined)
{
    // `joined` goes into the SQL as text, so it has to come from code, not from typed input; the
    // id is bound.
    const QString sql = u"SELECT t.*%1 FROM %2 t %3 WHERE t.id = ? LIMIT 1"_s.arg(
        joined.first, Schema::tableName(_table), joined.second);
    return _db.read<std::optional<Row>>([sql, id](QSqlDatabase &db) -> std::optional<Row> {
        const Rows rows = Sql::select(db, sql, {id});
        if (rows.isEmpty()) return std::nullopt;
        return rows.first();
    });
}

QFuture<qint64> RecordStore::count()
{
    return _db.count(_table);
}

// Never returns: it is called in a catch block and throws either the store's own reason or the
// error it was given. A detail holding employees.employeeNo or employees_employeeNo_key gets the
// reason filed under employeeNo.
void RecordStore::explainTaken(const AppError &error) const
{
    if (error.kind() != AppError::Kind::Duplicate) throw error;
    // SQLite names the column ("UNIQUE constraint failed: employees.employeeNo"), the server
    // its constraint ("employees_employeeNo_key").
    const QString table = Schema::tableName(_table);
    for (auto it = _takenReasons.cbegin(); it != _takenReasons.cend(); ++it)
        if (error.detail().contains(table + u'.' + it.key())
            || error.detail().contains(table + u'_' + it.key() + u"_key"_s))
            throw AppError::of(AppError::Kind::Duplicate, it.value(), error.detail());
    throw error;
}

QFuture<qint64> RecordStore::addRow(Row row, QString details, Alongside alongside)
{
    const AuditRecord record = AuditRecord::of(u"إضافة"_s, _entity, std::nullopt, details);
    return _db.write<qint64>([this, row = std::move(row), record, alongside](Change &change) {
        qint64 id = 0;
        try {
            id = change.insert(_table, row);
        } catch (const AppError &e) {
            explainTaken(e);
        }
        // Runs after the insert because rows that refer to this one need its id.
        if (alongside) alongside(change, id);
        // The id was unknown when the record was made; the captured record is const, so a copy
        // takes it.
        AuditRecord audited = record;
        audited.entityId = id;
        change.audit(audited);
        return id;
    });
}

QFuture<void> RecordStore::updateRow(
    qint64 id, Row row, QString details, Alongside alongside, std::optional<Row> opened)
{
    const AuditRecord record = AuditRecord::of(u"تعديل"_s, _entity, id, details);
    return _db.write<void>([this, id, row = std::move(row), record, alongside,
                               opened = std::move(opened)](Change &change) {
        // Comes first, so that a conflict is found before anything is written and, on the server,
        // the row is locked before its file is read.
        checkUnchanged(change, id, opened);
        if (!_fileColumn.isEmpty() && row.contains(_fileColumn)) {
            // The old path is read before the update overwrites it. Clearing the file keeps it as
            // a version too; saving the same path again adds none.
            const std::optional<QString> before = currentFile(change, id);
            if (before && !before->trimmed().isEmpty() && *before != row.text(_fileColumn))
                keepVersion(change, id, *before, record);
        }
        try {
            change.update(_table, id, row);
        } catch (const AppError &e) {
            explainTaken(e);
        }
        if (alongside) alongside(change, id);
        change.audit(record);
    });
}

QFuture<void> RecordStore::restoreVersion(qint64 id, qint64 versionId, QString details)
{
    const AuditRecord record = AuditRecord::of(u"تعديل"_s, _entity, id, details);
    return _db.write<void>([this, id, versionId, record](Change &change) {
        // The query asks for table and record as well as the version's id, so a version of another
        // record is not found.
        const Rows found = Sql::select(change.db(),
            u"SELECT path FROM attachment_versions WHERE id = ? AND recordTable = ? AND "
            "recordId = ?"_s,
            {versionId, Schema::tableName(_table), id});
        const std::optional<QString> now = currentFile(change, id);
        if (found.isEmpty() || !now)
            throw AppError::of(AppError::Kind::NotFound,
                u"لم يعد هذا الإصدار محفوظاً؛ أعد فتح السجل لترى إصداراته"_s);
        // The two files change places: with B attached and A kept, A's row is deleted, B is kept
        // as a version and A is attached again, so the attached file is not listed among its own
        // versions.
        Sql::run(change.db(), u"DELETE FROM attachment_versions WHERE id = ?"_s, {versionId});
        change.touched(Table::AttachmentVersions, versionId);
        if (!now->trimmed().isEmpty()) keepVersion(change, id, *now, record);
        change.update(_table, id, Row {{_fileColumn, found.first().text(u"path"_s)}});
        change.audit(record);
    });
}

void RecordStore::checkUnchanged(Change &change, qint64 id, const std::optional<Row> &opened) const
{
    // Locked on the server until the change commits: a second clerk's save waits here, then
    // finds this one's.
    const Rows now = Sql::select(change.db(),
        u"SELECT * FROM %1 WHERE id = ?%2"_s.arg(Schema::tableName(_table),
            Dialect::isServer(change.db()) ? u" FOR UPDATE"_s : QString()),
        {id});
    if (now.isEmpty())
        throw AppError::of(
            AppError::Kind::NotFound, u"لم يعد هذا السجل موجوداً؛ ربما حذفه مستخدم آخر"_s);
    // Without `opened` only the record's existence is checked.
    if (!opened) return;
    for (const QString &column : Schema::columns(_table)) {
        // Columns missing from `opened` are not compared, and joined ones are not reached, since
        // the loop goes through the table's own.
        if (!opened->contains(column)) continue;
        if (Row::normalised(opened->value(column)) != now.first().value(column))
            throw AppError::of(AppError::Kind::Conflict, AppError::reason(AppError::Kind::Conflict),
                u"%1 %2 changed in %3 since it was opened"_s.arg(Schema::tableName(_table))
                    .arg(id)
                    .arg(column));
    }
}

std::optional<QString> RecordStore::currentFile(Change &change, qint64 id) const
{
    // Needs a column named by keepVersionsOf(); without one the SELECT would have no column.
    const Rows rows = Sql::select(change.db(),
        u"SELECT %1 AS path FROM %2 WHERE id = ?"_s.arg(_fileColumn, Schema::tableName(_table)),
        {id});
    // Nothing means the record is gone; a blank text means it has no file.
    if (rows.isEmpty()) return std::nullopt;
    return rows.first().text(u"path"_s);
}

void RecordStore::keepVersion(
    Change &change, qint64 id, const QString &path, const AuditRecord &by) const
{
    // Time and user come from the audit record of the same change, so the two entries agree.
    change.insert(Table::AttachmentVersions,
        Row {{u"recordTable"_s, Schema::tableName(_table)}, {u"recordId"_s, id}, {u"path"_s, path},
            {u"replacedAt"_s, by.createdAt}, {u"replacedBy"_s, by.userName}});
}

QFuture<void> RecordStore::removeRow(qint64 id, QString details)
{
    const AuditRecord record = AuditRecord::of(u"حذف"_s, _entity, id, details);
    return _db.write<void>([this, id, record](Change &change) {
        // Deleted already by another clerk: the log would tell of a deletion nobody made.
        if (change.remove(_table, id) == 0)
            throw AppError::of(
                AppError::Kind::NotFound, u"لم يعد هذا السجل موجوداً؛ ربما حذفه مستخدم آخر"_s);
        change.audit(record);
    });
}

QFuture<Rows> RecordStore::newest(QStringList columns, QString search, int limit,
    std::pair<QString, QString> joined, SearchKeeper::Reach reach)
{
    const Table table = _table;
    return _db.read<Rows>([this, table, columns, search, limit, joined, reach](QSqlDatabase &db) {
        QString sql = u"SELECT t.*%1 FROM %2 t %3"_s.arg(
            joined.first, Schema::tableName(table), joined.second);
        QVariantList args;
        if (!search.trimmed().isEmpty()) {
            _db.search().catchUp(db);
            const auto [condition, values]
                = _db.search().filter(table, columns, search, u"t"_s, limit, reach);
            sql += u" WHERE "_s + condition;
            args = values;
        }
        // Newest means highest id. The limit is applied here as well as handed to the filter.
        sql += u" ORDER BY t.id DESC LIMIT %1"_s.arg(limit);
        return Sql::select(db, sql, args);
    });
}
