/*
 * Shows how many employees fall into each value of one chosen field and prints that table. A
 * choice goes through select(), which checks the key and starts load(); load() queries the
 * database, fills the cards and lets setLoading() pick the visible body. Loads can overlap, so a
 * generation number decides which answer counts. The rows of the last accepted answer stay in
 * `_rows`, which the printout is made from. Returning to the page reloads it only if the employees
 * table has changed since.
 */
#include "reports_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/page_shell.h"
#include "core/spinner.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/session.h"
#include "letter_year_page.h"
#include "report_service.h"

#include <QComboBox>
#include <QCoroFuture>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Positions in `_body`: the constructor must add its three widgets in exactly this order, or
// setLoading() shows the wrong one.
enum BodyIndex { Waiting = 0, Empty = 1, List = 2 };
}

// The list is built on the first call and kept, so the returned reference stays valid. It must not
// be empty, because the constructor takes its first entry as the opening choice.
const QList<ReportsPage::Field> &ReportsPage::fields()
{
    static const QList<Field> list = {
        {u"gender"_s, u"الجنس"_s},
        {u"maritalStatus"_s, u"الحالة الاجتماعية"_s},
        {u"grade"_s, u"الدرجة"_s},
        {u"stage"_s, u"المرحلة"_s},
        {u"employmentStatus"_s, u"الحالة الوظيفية"_s},
        {u"jobTitle"_s, u"العنوان الوظيفي"_s},
    };
    return list;
}

ReportsPage::ReportsPage(QWidget *parent)
    : QWidget(parent)
    , _key(fields().first().key)
    , _choice(new ChoiceField(u"نوع التقرير"_s, {}))
    , _print(new Button(Icons::icon(u"print"_s, Theme::colors().onPrimary), u"طباعة التقرير"_s))
    , _body(new QStackedWidget)
    , _list(new CardListView)
{
    setObjectName(u"reportsPage"_s);
    QList<std::pair<QString, QVariant>> options;
    // The label is what the user reads; the key travels as item data and comes back through
    // itemData() when an entry is picked.
    for (const Field &field : fields())
        options.append({field.label, field.key});
    _choice->setObjectName(u"reportField"_s);
    _choice->setOptions(options);
    _choice->setCurrentData(_key);
    _choice->setFixedWidth(240);
    // Every choice reloads, also the one already selected.
    connect(_choice->combo(), &QComboBox::activated, this,
        [this](int index) { select(_choice->combo()->itemData(index).toString()); });
    _print->setObjectName(u"printButton"_s);
    _print->setProperty("variant", u"filled"_s);
    connect(_print, &QPushButton::clicked, this,
        [this]() { launch(printCurrent(), u"print grouped report"_s); });

    auto *waiting = new QWidget;
    auto *centre = new QGridLayout(waiting);
    centre->addWidget(new Spinner(40), 0, 0, Qt::AlignCenter);
    _body->addWidget(waiting);
    auto *empty = new QLabel(u"لا توجد بيانات كافية لهذا التقرير."_s);
    empty->setObjectName(u"emptyText"_s);
    empty->setAlignment(Qt::AlignCenter);
    empty->setProperty("muted", true);
    _body->addWidget(empty);
    auto *card = new QFrame;
    card->setObjectName(u"groupsCard"_s);
    card->setProperty("card", true);
    auto *inside = new QVBoxLayout(card);
    inside->setContentsMargins(12, 12, 12, 12);
    _list->setObjectName(u"groupList"_s);
    _list->setDivided(true);
    inside->addWidget(_list);
    _body->addWidget(card);

    QList<QWidget *> actions = {_choice, _print};
    // The registers' year, for the roles that see the registers and the one that reads reports.
    if (Session::can(u"incoming"_s) || Session::role() == u"viewer"_s) {
        auto *year = new Button(
            Icons::icon(u"calendar_month"_s, Theme::colors().primary), u"تقرير الكتب حسب السنة"_s);
        year->setObjectName(u"letterYearButton"_s);
        year->setProperty("variant", u"outlined"_s);
        connect(year, &QPushButton::clicked, this,
            [this] { launch(LetterYearPage::run(this), u"letter year"_s); });
        // Placed before the other actions, so the order is year, field, print; without the right
        // role the list simply keeps the last two.
        actions.prepend(year);
    }
    auto *shell = new PageShell(u"التقارير والطباعة"_s,
        u"تقارير إحصائية قابلة للطباعة عن بيانات الموظفين"_s, actions, _body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
    setLoading(true);
    // Comes last because load() works on the body and the card list, which have to be complete by
    // then.
    launch(load(), u"grouped report"_s);
}

void ReportsPage::select(const QString &key)
{
    // Only a key of the table ever reaches the database.
    for (const Field &field : fields()) {
        if (field.key != key) continue;
        _key = key;
        // Keeps the box in step when the key did not come from it. This cannot call select()
        // again: `activated` is emitted for a user's pick, not for a change made in code.
        _choice->setCurrentData(key);
        launch(load(), u"grouped report"_s);
        return;
    }
}

void ReportsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Skipped while a load is running, which covers the first show after the constructor's own
    // load. After that the page reloads only when the change counter differs from the one noted by
    // the last load.
    if (!_loading && _seen && AppDatabase::instance().changes(Table::Employees) != *_seen)
        launch(load(), u"grouped report"_s);
}

void ReportsPage::setLoading(bool loading)
{
    _loading = loading;
    emit loadingChanged(loading);
    // Reads `_rows`, so new rows must be stored before loading is switched off: no rows give index
    // 1, three rows give index 2.
    _body->setCurrentIndex(loading ? Waiting : (_rows.isEmpty() ? Empty : List));
}

QCoro::Task<> ReportsPage::load()
{
    QPointer<ReportsPage> self(this);
    // Each load takes the next number. If a second choice starts load 5 while load 4 still waits,
    // the answer to 4 is dropped in whichever order the two arrive.
    const quint64 generation = ++_generation;
    // Noted before the query, not after it. If the counter is 7 here and an edit during the query
    // makes it 8, the next show sees the difference and loads again; read afterwards, that edit
    // could be missed.
    _seen = AppDatabase::instance().changes(Table::Employees);
    setLoading(true);
    Settled<Rows> answer = co_await settle(AppDatabase::instance().groupEmployeeField(_key));
    // `self` is tested first, since `_generation` belongs to a page that may be gone. An overtaken
    // load leaves the waiting state alone, as the newer one will end it.
    if (!self || generation != _generation) co_return;
    if (!answer.value) {
        showLoadFailure(this, answer.failure); // the indicator stays until a later load
        co_return;
    }
    _rows = std::move(*answer.value);
    QList<Card> lines;
    lines.reserve(_rows.size());
    for (const Row &row : _rows) {
        Card line;
        // The same words for a null name and the same 0 for a missing count as in the printed
        // report, so screen and paper read alike.
        line.title = row.isNull(u"name"_s) ? u"غير محدد"_s : row.text(u"name"_s);
        line.pill = QString::number(row.integer(u"count"_s).value_or(0));
        lines.append(std::move(line));
    }
    _list->cards()->setCards(std::move(lines));
    setLoading(false);
}

// The rows are handed over by value and turned into a document before the layout starts, so a load
// that replaces `_rows` meanwhile does not change the printout.
QCoro::Task<> ReportsPage::printCurrent()
{
    QString label;
    for (const Field &field : fields())
        if (field.key == _key) label = field.label;
    // The rows on screen, even while another field loads: what is printed is what was seen.
    co_await attempt(
        this, u"تعذرت الطباعة: "_s, ReportService::printGroupedReport(this, label, _rows));
}
