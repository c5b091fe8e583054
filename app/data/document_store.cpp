#include "document_store.h"

#include "app_database.h"
#include "search_keeper.h"
#include "sql.h"

using namespace Qt::StringLiterals;

DocumentStore::DocumentStore(AppDatabase &db)
    : RecordStore(db, Table::Documents, u"الوثائق"_s)
{ }

QFuture<Rows> DocumentStore::list(const QString &search, int limit)
{
    return _db.read<Rows>([this, search, limit](QSqlDatabase &db) {
        // One statement with the employee's name joined in; the left join keeps unlinked
        // documents.
        QString sql = u"SELECT d.*, e.fullName AS employeeName FROM documents d "
                      "LEFT JOIN employees e ON e.id = d.employeeId"_s;
        QVariantList args;
        if (!search.trimmed().isEmpty()) {
            SearchKeeper &keeper = _db.search();
            keeper.catchUp(db);
            const auto [own, ownArgs] = keeper.filter(
                Table::Documents, {u"title"_s, u"category"_s, u"documentNo"_s}, search, u"d"_s);
            const auto [employee, employeeArgs]
                = keeper.filter(Table::Employees, {u"fullName"_s}, search, u"e"_s);
            sql += u" WHERE ("_s + own + u" OR "_s + employee + u")"_s;
            args = ownArgs + employeeArgs;
        }
        sql += u" ORDER BY d.id DESC LIMIT %1"_s.arg(limit);
        return Sql::select(db, sql, args);
    });
}

QFuture<Rows> DocumentStore::ofEmployee(qint64 employeeId)
{
    return _db.read<Rows>([employeeId](QSqlDatabase &db) {
        return Sql::select(
            db, u"SELECT * FROM documents WHERE employeeId = ? ORDER BY id DESC"_s, {employeeId});
    });
}

QFuture<qint64> DocumentStore::add(const Row &row)
{
    return addRow(row, u"أرشفة وثيقة "_s + row.text(u"title"_s));
}

QFuture<void> DocumentStore::remove(qint64 id, const QString &title)
{
    return removeRow(id, u"حذف الوثيقة "_s + title);
}
