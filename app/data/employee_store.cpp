#include "employee_store.h"

#include "app_database.h"
#include "search_keeper.h"
#include "sql.h"

using namespace Qt::StringLiterals;

EmployeeStore::EmployeeStore(AppDatabase &db)
    : RecordStore(db, Table::Employees, u"الموظفون"_s,
        {{u"employeeNo"_s, u"الرقم الوظيفي مستخدم لموظف آخر"_s}})
{ }

QFuture<Rows> EmployeeStore::list(const QString &search, int limit)
{
    return newest(
        {u"fullName"_s, u"employeeNo"_s, u"jobTitle"_s, u"nationalCardNo"_s}, search, limit);
}

QFuture<Rows> EmployeeStore::lookup(const QString &text, int limit)
{
    return _db.read<Rows>([this, text, limit](QSqlDatabase &db) {
        const QString fields = u"SELECT id, fullName, employeeNo FROM employees"_s;
        if (text.trimmed().isEmpty())
            return Sql::select(db, fields + u" ORDER BY fullName, id LIMIT %1"_s.arg(limit));
        _db.search().catchUp(db);
        // The newest matches, as every list shows them, so the index stops at the first
        // ones it meets however common the text; offered in the order of their names.
        const auto [condition, values] = _db.search().filter(
            Table::Employees, {u"fullName"_s, u"employeeNo"_s}, text, {}, limit);
        return Sql::select(db,
            u"SELECT * FROM (%1 WHERE %2 ORDER BY id DESC LIMIT %3) found ORDER BY fullName, id"_s
                .arg(fields, condition)
                .arg(limit),
            values);
    });
}

QFuture<qint64> EmployeeStore::add(const Row &row)
{
    return addRow(row, u"إضافة الموظف "_s + row.text(u"fullName"_s));
}

QFuture<void> EmployeeStore::update(qint64 id, const Row &row, std::optional<Row> opened)
{
    return updateRow(id, row, u"تعديل الموظف "_s + row.text(u"fullName"_s), {}, std::move(opened));
}

QFuture<void> EmployeeStore::remove(qint64 id, const QString &name)
{
    return removeRow(id, u"حذف الموظف "_s + name);
}

QFuture<Rows> EmployeeStore::groupBy(const QString &field)
{
    if (!Schema::groupableEmployeeFields().contains(field))
        return QtFuture::makeReadyFuture(Rows());
    // The field is one of the fixed names checked above, never the caller's own text.
    const QString sql
        = u"SELECT COALESCE(NULLIF(TRIM(%1), ''), 'غير محدد') AS name, "
          "COUNT(*) AS count FROM employees GROUP BY %1 ORDER BY count DESC"_s.arg(field);
    return _db.read<Rows>([sql](QSqlDatabase &db) { return Sql::select(db, sql); });
}
