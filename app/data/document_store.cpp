/*
 * Builds the SQL that reads and changes archived documents. Each read runs as a lambda handed to
 * the database's read() and joins in the expiry date, which has a table of its own, and the lead
 * time kept among the settings. Adding and removing go through RecordStore's row methods with an
 * Arabic description of the act, while setExpiry runs its own write. Both ways of setting an
 * expiry meet in writeExpiry, inside the change that is already open.
 */
#include "document_store.h"

#include "app_database.h"
#include "change.h"
#include "search_keeper.h"
#include "sql.h"

using namespace Qt::StringLiterals;

namespace {

// A document's expiry date and its category's lead time as the office set it (NULL: the
// default), for a document named "d".
const QString expiryColumns = u"x.expiryDate AS expiryDate, s.value AS expiryLead"_s;
// The settings key is built from the category: a document in "إجازة" looks up "expiryLead.إجازة".
// Both are left joins, so a document without an expiry or a setting stays in the result with
// NULLs.
const QString expiryJoins = u"LEFT JOIN document_expiry x ON x.documentId = d.id "
                            "LEFT JOIN settings s ON s.key = 'expiryLead.' || d.category"_s;

} // namespace

DocumentStore::DocumentStore(AppDatabase &db)
    : RecordStore(db, Table::Documents, u"الوثائق"_s)
{
    keepVersionsOf(u"filePath"_s);
}

const QStringList &DocumentStore::categories()
{
    // A document's category is also the tail of its lead time's settings key, so rewording an
    // entry here parts new documents from a setting saved under the old text.
    static const QStringList list
        = {u"أمر تعيين"_s, u"أمر وزاري"_s, u"أمر مباشرة"_s, u"أمر علاوة"_s, u"أمر ترفيع"_s,
            u"أمر ترقية"_s, u"كتاب شكر"_s, u"عقوبة"_s, u"إجازة"_s, u"وثيقة شخصية"_s, u"أخرى"_s};
    return list;
}

QFuture<Rows> DocumentStore::list(const QString &search, int limit)
{
    return _db.read<Rows>([this, search, limit](QSqlDatabase &db) {
        // One statement with the employee's name joined in; the left join keeps unlinked
        // documents.
        QString sql = u"SELECT d.*, e.fullName AS employeeName, "_s + expiryColumns
            + u" FROM documents d LEFT JOIN employees e ON e.id = d.employeeId "_s + expiryJoins;
        QVariantList args;
        if (!search.trimmed().isEmpty()) {
            SearchKeeper &keeper = _db.search();
            keeper.catchUp(db);
            const auto [own, ownArgs] = keeper.filter(
                Table::Documents, {u"title"_s, u"category"_s, u"documentNo"_s}, search, u"d"_s);
            const auto [employee, employeeArgs]
                = keeper.filter(Table::Employees, {u"fullName"_s}, search, u"e"_s);
            sql += u" WHERE ("_s + own + u" OR "_s + employee + u")"_s;
            // The values stand in the order of the conditions above, the document's before the
            // employee's; changing one order without the other binds them to the wrong
            // placeholders.
            args = ownArgs + employeeArgs;
        }
        // arg() works on this piece alone, so a "%1" in the conditions already added is left as it
        // is.
        sql += u" ORDER BY d.id DESC LIMIT %1"_s.arg(limit);
        return Sql::select(db, sql, args);
    });
}

QFuture<std::optional<Row>> DocumentStore::document(qint64 id)
{
    return _db.read<std::optional<Row>>([id](QSqlDatabase &db) -> std::optional<Row> {
        const Rows rows = Sql::select(db,
            u"SELECT d.*, e.fullName AS employeeName, "_s + expiryColumns
                + u" FROM documents d LEFT JOIN employees e ON e.id = d.employeeId "_s + expiryJoins
                + u" WHERE d.id = ?"_s,
            {id});
        if (rows.isEmpty()) return std::nullopt;
        return rows.first();
    });
}

QFuture<Rows> DocumentStore::ofEmployee(qint64 employeeId)
{
    return _db.read<Rows>([employeeId](QSqlDatabase &db) {
        // The employee is not joined here, so these rows carry no "employeeName", unlike those of
        // list() and document().
        return Sql::select(db,
            u"SELECT d.*, "_s + expiryColumns + u" FROM documents d "_s + expiryJoins
                + u" WHERE d.employeeId = ? ORDER BY d.id DESC"_s,
            {employeeId});
    });
}

namespace {

void writeExpiry(Change &change, qint64 id, const std::optional<QString> &expiry)
{
    // Deleting first lets one path serve a first date, a changed one and a cleared one; without an
    // expiry, the delete is the whole work.
    Sql::run(change.db(), u"DELETE FROM document_expiry WHERE documentId = ?"_s, {id});
    change.touched(Table::DocumentExpiry, id);
    if (expiry)
        change.insert(
            Table::DocumentExpiry, Row {{u"documentId"_s, id}, {u"expiryDate"_s, *expiry}});
}

} // namespace

QFuture<qint64> DocumentStore::add(const Row &row, std::optional<QString> expiry)
{
    // The expiry row needs the new document's id, so it is written in the callback, which receives
    // that id.
    return addRow(row, u"أرشفة وثيقة "_s + row.text(u"title"_s),
        [expiry](Change &change, qint64 id) { writeExpiry(change, id, expiry); });
}

QFuture<void> DocumentStore::setExpiry(
    qint64 id, const QString &title, std::optional<QString> expiry)
{
    // Only the day goes into the audit text: left(10) cuts "2024-05-01T00:00:00.000" to
    // "2024-05-01".
    const AuditRecord record = AuditRecord::of(u"تعديل"_s, entity(), id,
        (expiry ? u"تاريخ انتهاء الوثيقة %1: %2"_s.arg(title, expiry->left(10))
                : u"إلغاء تاريخ انتهاء الوثيقة "_s + title));
    return _db.write<void>([id, expiry, record](Change &change) {
        // Checked before anything is written, so a document deleted meanwhile gets neither an
        // expiry row nor an audit entry.
        if (!Sql::value(change.db(), u"SELECT 1 FROM documents WHERE id = ?"_s, {id}).isValid())
            throw AppError::of(AppError::Kind::NotFound, u"لم تعد الوثيقة موجودة"_s);
        writeExpiry(change, id, expiry);
        change.audit(record);
    });
}

QFuture<void> DocumentStore::remove(qint64 id, const QString &title)
{
    return removeRow(id, u"حذف الوثيقة "_s + title);
}
