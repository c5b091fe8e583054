#include "employees_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/dialogs.h"
#include "core/field_frame.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/navigator.h"
#include "core/page_shell.h"
#include "core/spinner.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "employee_avatar.h"
#include "employee_details_page.h"
#include "employee_form_page.h"

#include <QCoroFuture>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
enum BodyIndex { Waiting = 0, Empty = 1, List = 2 };

QString orFallback(const Row &row, const QString &column, const QString &fallback)
{
    return row.isNull(column) ? fallback : row.text(column);
}
} // namespace

EmployeesPage::EmployeesPage(QWidget *parent)
    : QWidget(parent)
    , _search(new SearchField(u"بحث بالاسم أو الرقم الوظيفي..."_s))
    , _list(new CardListView)
    , _body(new QStackedWidget)
{
    setObjectName(u"employeesPage"_s);
    auto *add
        = new Button(Icons::icon(u"person_add"_s, Theme::colors().onPrimary), u"إضافة موظف"_s);
    add->setObjectName(u"addButton"_s);
    add->setProperty("variant", u"filled"_s);
    connect(add, &QPushButton::clicked, this,
        [this]() { launch(edit(std::nullopt), u"employee form"_s); });
    connect(_search, &SearchField::submitted, this, [this]() { launch(load(), u"employees"_s); });

    auto *waiting = new QWidget;
    auto *centre = new QGridLayout(waiting);
    centre->addWidget(new Spinner(40), 0, 0, Qt::AlignCenter);
    _body->addWidget(waiting);
    auto *empty = new QLabel(u"لا توجد بيانات موظفين."_s);
    empty->setObjectName(u"emptyText"_s);
    empty->setAlignment(Qt::AlignCenter);
    empty->setProperty("muted", true);
    _body->addWidget(empty);
    _body->addWidget(_list);
    connect(_list, &CardListView::actionTriggered, this, &EmployeesPage::onAction);

    auto *shell = new PageShell(u"إدارة الموظفين"_s,
        u"الملفات الشخصية والوظيفية والأوامر والوثائق"_s, {_search, add}, _body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
    setLoading(true);
    launch(load(), u"employees"_s);
}

QString EmployeesPage::subtitleOf(const Row &row)
{
    return orFallback(row, u"jobTitle"_s, u"بدون عنوان وظيفي"_s) + u" • "_s
        + orFallback(row, u"employeeNo"_s, u"بدون رقم وظيفي"_s) + u" • الدرجة "_s
        + orFallback(row, u"grade"_s, u"—"_s) + u" / المرحلة "_s
        + orFallback(row, u"stage"_s, u"—"_s);
}

Card EmployeesPage::cardOf(const Row &row)
{
    const std::optional<QString> name = row.isNull(u"fullName"_s)
        ? std::nullopt
        : std::optional<QString>(row.text(u"fullName"_s));
    const std::optional<QString> photo = row.isNull(u"photoPath"_s)
        ? std::nullopt
        : std::optional<QString>(row.text(u"photoPath"_s));
    Card card;
    card.title = row.text(u"fullName"_s);
    card.subtitle = {subtitleOf(row)};
    card.photoPath = EmployeeAvatar::photoFile(photo).value_or(QString());
    card.initial = EmployeeAvatar::initialOf(name);
    card.actions = {{u"view"_s, u"visibility"_s, u"عرض الملف"_s},
        {u"edit"_s, u"edit"_s, u"تعديل"_s}, {u"delete"_s, u"delete"_s, u"حذف"_s}};
    return card;
}

void EmployeesPage::setLoading(bool loading)
{
    _loading = loading;
    if (loading)
        _body->setCurrentIndex(Waiting);
    else
        _body->setCurrentIndex(_rows.isEmpty() ? Empty : List);
}

QCoro::Task<> EmployeesPage::load()
{
    QPointer<EmployeesPage> self(this);
    const quint64 generation = ++_generation;
    setLoading(true);
    const QString text = _search->text().trimmed();
    AppDatabase::Query query {Table::Employees, {}, {}, u"id DESC"_s, rowLimit};
    if (!text.isEmpty()) {
        const QString pattern = u"%"_s + text + u"%"_s;
        query.where
            = u"(fullName LIKE ? OR employeeNo LIKE ? OR jobTitle LIKE ? OR nationalCardNo LIKE ?)"_s;
        query.args = {pattern, pattern, pattern, pattern};
    }
    Rows rows;
    QString failure;
    try {
        rows = co_await AppDatabase::instance().query(query);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // A newer load, or a page that has gone, makes this answer moot.
    if (!self || generation != _generation) co_return;
    if (!failure.isEmpty()) {
        showSnack(this, u"تعذر تحميل البيانات: "_s + failure, true);
    } else {
        _rows = std::move(rows);
        QList<Card> cards;
        cards.reserve(_rows.size());
        for (const Row &row : _rows)
            cards.append(cardOf(row));
        _list->cards()->setCards(std::move(cards));
    }
    setLoading(false);
}

QCoro::Task<> EmployeesPage::edit(std::optional<Row> row)
{
    QPointer<EmployeesPage> self(this);
    Navigator *nav = Navigator::of(this);
    if (!nav) co_return;
    const QVariant result = co_await nav->push(new EmployeeFormPage(std::move(row)));
    if (self && result.toBool()) co_await load();
}

QCoro::Task<> EmployeesPage::view(qint64 id)
{
    if (Navigator *nav = Navigator::of(this)) co_await nav->push(new EmployeeDetailsPage(id));
}

QCoro::Task<> EmployeesPage::remove(Row row)
{
    QPointer<EmployeesPage> self(this);
    const QString name = row.text(u"fullName"_s);
    const bool confirmed = co_await confirmDelete(this, u"الموظف "_s + name);
    if (!confirmed || !self) co_return;
    const qint64 id = row.integer(u"id"_s).value_or(-1);
    QString failure;
    try {
        co_await AppDatabase::instance().deleteRow(Table::Employees, id);
        co_await AppDatabase::instance().audit(
            u"حذف"_s, u"الموظفون"_s, id, u"حذف الموظف "_s + name);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (!failure.isEmpty()) showSnack(this, u"تعذر الحذف: "_s + failure, true);
    launch(load(), u"employees"_s);
}

void EmployeesPage::onAction(int row, const QString &action)
{
    if (row < 0 || row >= _rows.size()) return;
    const Row &r = _rows.at(row);
    if (action == u"view"_s)
        launch(view(r.integer(u"id"_s).value_or(-1)), u"employee file"_s);
    else if (action == u"edit"_s)
        launch(edit(r), u"employee form"_s);
    else if (action == u"delete"_s)
        launch(remove(r), u"delete employee"_s);
}
