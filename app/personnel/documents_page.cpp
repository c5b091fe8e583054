#include "documents_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/dialogs.h"
#include "core/field_frame.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/page_shell.h"
#include "core/spinner.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "document_form_dialog.h"

#include <QCoroFuture>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
enum BodyIndex { Waiting = 0, Empty = 1, List = 2 };
}

DocumentsPage::DocumentsPage(QWidget *parent)
    : QWidget(parent)
    , _search(new SearchField(u"بحث في الوثائق..."_s))
    , _list(new CardListView)
    , _body(new QStackedWidget)
{
    setObjectName(u"documentsPage"_s);
    auto *add
        = new Button(Icons::icon(u"upload_file"_s, Theme::colors().onPrimary), u"أرشفة وثيقة"_s);
    add->setObjectName(u"addButton"_s);
    add->setProperty("variant", u"filled"_s);
    connect(
        add, &QPushButton::clicked, this, [this]() { launch(this->add(), u"archive document"_s); });
    connect(_search, &SearchField::submitted, this, [this]() { launch(load(), u"documents"_s); });

    auto *waiting = new QWidget;
    auto *centre = new QGridLayout(waiting);
    centre->addWidget(new Spinner(40), 0, 0, Qt::AlignCenter);
    _body->addWidget(waiting);
    auto *empty = new QLabel(u"لا توجد وثائق مؤرشفة."_s);
    empty->setObjectName(u"emptyText"_s);
    empty->setAlignment(Qt::AlignCenter);
    empty->setProperty("muted", true);
    _body->addWidget(empty);
    _body->addWidget(_list);
    connect(_list, &CardListView::actionTriggered, this, &DocumentsPage::onAction);

    auto *shell = new PageShell(u"أرشفة الوثائق"_s,
        u"أرشفة أوامر التعيين والمباشرات والعلاوات والترفيعات وأي وثائق أخرى"_s, {_search, add},
        _body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
    setLoading(true);
    launch(load(), u"documents"_s);
}

Card DocumentsPage::cardOf(const Row &row)
{
    Card card;
    card.title = row.text(u"title"_s);
    const std::optional<QString> date = row.isNull(u"documentDate"_s)
        ? std::nullopt
        : std::optional<QString>(row.text(u"documentDate"_s));
    card.subtitle = {row.text(u"category"_s) + u" • "_s
            + (row.isNull(u"documentNo"_s) ? u"بدون رقم"_s : row.text(u"documentNo"_s)) + u" • "_s
            + displayDate(date),
        u"الموظف: "_s
            + (row.isNull(u"employeeName"_s) ? u"غير مرتبط بموظف"_s : row.text(u"employeeName"_s))};
    card.icon = u"description"_s;
    if (!row.isNull(u"filePath"_s) && !row.text(u"filePath"_s).isEmpty())
        card.actions.append({u"open"_s, u"open_in_new"_s, u"فتح الملف"_s});
    card.actions.append({u"delete"_s, u"delete"_s, u"حذف"_s});
    return card;
}

void DocumentsPage::setLoading(bool loading)
{
    _loading = loading;
    if (loading)
        _body->setCurrentIndex(Waiting);
    else
        _body->setCurrentIndex(_rows.isEmpty() ? Empty : List);
}

QCoro::Task<> DocumentsPage::load()
{
    QPointer<DocumentsPage> self(this);
    const quint64 generation = ++_generation;
    setLoading(true);
    const QString text = _search->text().trimmed();
    QString sql = u"SELECT d.*, e.fullName AS employeeName FROM documents d "
                  "LEFT JOIN employees e ON e.id = d.employeeId"_s;
    QVariantList args;
    if (!text.isEmpty()) {
        sql += u" WHERE d.title LIKE ? OR d.category LIKE ? OR d.documentNo LIKE ? OR e.fullName LIKE ?"_s;
        const QString pattern = u"%"_s + text + u"%"_s;
        args = {pattern, pattern, pattern, pattern};
    }
    sql += u" ORDER BY d.id DESC LIMIT %1"_s.arg(rowLimit);
    Rows rows;
    QString failure;
    try {
        rows = co_await AppDatabase::instance().rawQuery(sql, args);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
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

QCoro::Task<> DocumentsPage::add()
{
    QPointer<DocumentsPage> self(this);
    const bool saved = co_await DocumentFormDialog::run(this, std::nullopt);
    if (self && saved) co_await load();
}

QCoro::Task<> DocumentsPage::remove(Row row)
{
    QPointer<DocumentsPage> self(this);
    const QString title = row.text(u"title"_s);
    const bool confirmed = co_await confirmDelete(this, u"الوثيقة "_s + title);
    if (!confirmed || !self) co_return;
    const qint64 id = row.integer(u"id"_s).value_or(-1);
    QString failure;
    try {
        co_await AppDatabase::instance().deleteRow(Table::Documents, id);
        co_await AppDatabase::instance().audit(
            u"حذف"_s, u"الوثائق"_s, id, u"حذف الوثيقة "_s + title);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (!failure.isEmpty()) showSnack(this, u"تعذر الحذف: "_s + failure, true);
    launch(load(), u"documents"_s);
}

void DocumentsPage::onAction(int row, const QString &action)
{
    if (row < 0 || row >= _rows.size()) return;
    const Row &r = _rows.at(row);
    if (action == u"open"_s)
        launch(openStoredFile(this, r.text(u"filePath"_s)), u"open file"_s);
    else if (action == u"delete"_s)
        launch(remove(r), u"delete document"_s);
}
