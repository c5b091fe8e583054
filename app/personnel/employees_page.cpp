/*
 * Supplies the record list page with employee rows, their cards and what the card buttons do. Each
 * action starts a coroutine through launch. A saved form reloads the list if the page still
 * exists, while viewing a file does not.
 */
#include "employees_page.h"

#include "core/async.h"
#include "core/card_list.h"
#include "data/app_database.h"
#include "data/employee_store.h"
#include "employee_avatar.h"
#include "employee_details_page.h"
#include "employee_form_page.h"

#include <QCoroFuture>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// A field left blank is as missing as NULL: the card shows its fallback, not a bare separator.
QString orFallback(const Row &row, const QString &column, const QString &fallback)
{
    // Trimmed only for the test: two spaces give the fallback, but a text with spaces around it is
    // returned as stored.
    return row.text(column).trimmed().isEmpty() ? fallback : row.text(column);
}

std::optional<QString> textOrNothing(const Row &row, const QString &column)
{
    return row.isNull(column) ? std::nullopt : std::optional<QString>(row.text(column));
}

} // namespace

EmployeesPage::EmployeesPage(QWidget *parent)
    : RecordListPage({.title = u"إدارة الموظفين"_s,
                         .subtitle = u"الملفات الشخصية والوظيفية والأوامر والوثائق"_s,
                         .searchHint = u"بحث بالاسم أو الرقم الوظيفي..."_s,
                         .addText = u"إضافة موظف"_s,
                         .addIcon = u"person_add"_s,
                         .emptyText = u"لا توجد بيانات موظفين."_s,
                         .tables = {Table::Employees}},
        parent)
{
    setObjectName(u"employeesPage"_s);
    // Called from this constructor's body, where virtual calls already reach the overrides below;
    // from the base constructor they would not.
    start();
}

QString EmployeesPage::subtitleOf(const Row &row)
{
    // With a blank job title, number 12, grade 7 and a blank stage this gives "بدون عنوان وظيفي •
    // 12 • الدرجة 7 / المرحلة —".
    return orFallback(row, u"jobTitle"_s, u"بدون عنوان وظيفي"_s) + u" • "_s
        + orFallback(row, u"employeeNo"_s, u"بدون رقم وظيفي"_s) + u" • الدرجة "_s
        + orFallback(row, u"grade"_s, u"—"_s) + u" / المرحلة "_s
        + orFallback(row, u"stage"_s, u"—"_s);
}

QFuture<Rows> EmployeesPage::fetch(const QString &search)
{
    return AppDatabase::instance().employees().list(search, rowLimit());
}

Card EmployeesPage::cardOf(const Row &row) const
{
    Card card;
    card.title = row.text(u"fullName"_s);
    card.subtitle = {subtitleOf(row)};
    card.photoPath
        = EmployeeAvatar::photoFile(textOrNothing(row, u"photoPath"_s)).value_or(QString());
    card.initial = EmployeeAvatar::initialOf(textOrNothing(row, u"fullName"_s));
    // The first string of each action is the key that act compares. A key changed only here would
    // match no branch there, and its button would do nothing.
    card.actions = {{u"view"_s, u"visibility"_s, u"عرض الملف"_s},
        {u"edit"_s, u"edit"_s, u"تعديل"_s}, {u"delete"_s, u"delete"_s, u"حذف"_s, true}};
    return card;
}

void EmployeesPage::add()
{
    launch(edit(std::nullopt), u"employee form"_s);
}

void EmployeesPage::act(const Row &row, const QString &action)
{
    if (action == u"view"_s)
        launch(view(row.integer(u"id"_s).value_or(-1)), u"employee file"_s);
    else if (action == u"edit"_s)
        launch(edit(row), u"employee form"_s);
    else if (action == u"delete"_s)
        launch(remove(row), u"delete employee"_s);
}

QCoro::Task<> EmployeesPage::edit(std::optional<Row> row)
{
    QPointer<EmployeesPage> self(this);
    const bool saved = co_await EmployeeFormPage::run(this, std::move(row));
    if (self && saved) co_await load();
}

QCoro::Task<> EmployeesPage::view(qint64 id)
{
    // The list is not read again when the file closes.
    co_await EmployeeDetailsPage::run(this, id);
}

QCoro::Task<> EmployeesPage::remove(Row row)
{
    const QString name = row.text(u"fullName"_s);
    // A missing id becomes -1. The lambda below captures the id and the name by copy, so the
    // deletion does not depend on the row.
    const qint64 id = row.integer(u"id"_s).value_or(-1);
    co_await removeRecord(u"الموظف "_s + name,
        [id, name] { return AppDatabase::instance().employees().remove(id, name); });
}
