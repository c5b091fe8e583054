/*
 * Runs one search over every kind of record and shows the answer as cards whose buttons open what
 * was found. The button and the Return key both start run(), which reads the field, asks the
 * database, keeps the rows and builds a card from each with cardOf(). A card's button leads to
 * open(), which picks a dialog by the action's name and calls run() again after a change. The two
 * flags for loading and having searched, with the rows, decide which body page showState() puts
 * up.
 */
#include "search_page.h"

#include "book_form_dialog.h"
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
#include "data/document_store.h"
#include "data/letter_store.h"
#include "data/session.h"
#include "personnel/employee_details_page.h"
#include "personnel/expiry_dialog.h"

#include <QCoroFuture>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// These are positions in the stacked body, so they must follow the order in which the constructor
// adds its pages: the start text first, then the spinner, the no-results text and the list.
enum BodyIndex { Start = 0, Waiting = 1, Nothing = 2, Results = 3 };

QLabel *centred(const QString &text, const QString &name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("muted", true);
    return label;
}
} // namespace

QString SearchPage::firstCharacter(const QString &word)
{
    // Works by grapheme, not by QChar: a letter followed by a vowel mark is two code units but one
    // boundary at 2, so both are kept. An empty word has no next boundary (-1) and gives an empty
    // string.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return end <= 0 ? QString() : word.left(end);
}

SearchPage::SearchPage(QWidget *parent)
    : QWidget(parent)
    , _field(new TextField(QString()))
    , _button(new Button(QIcon(), u"بحث"_s))
    , _body(new QStackedWidget)
    , _list(new CardListView)
{
    setObjectName(u"searchPage"_s);
    _field->setObjectName(u"globalSearchField"_s);
    _field->setLeadingIcon(u"search"_s);
    _field->edit()->setPlaceholderText(
        u"اكتب الاسم، رقم الكتاب، الرقم الوظيفي، رقم البطاقة، الموضوع..."_s);
    _field->edit()->setAccessibleName(u"البحث الشامل"_s);
    _button->setObjectName(u"searchButton"_s);
    _button->setProperty("variant", u"filled"_s);
    connect(_button, &QPushButton::clicked, this, [this]() { launch(run(), u"search"_s); });
    connect(
        _field->edit(), &QLineEdit::returnPressed, this, [this]() { launch(run(), u"search"_s); });

    auto *bar = new QWidget;
    bar->setObjectName(u"searchBar"_s);
    bar->setMaximumWidth(900);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(_field, 1);
    row->addWidget(_button, 0, Qt::AlignVCenter);

    _body->addWidget(centred(u"ابدأ بإدخال عبارة البحث."_s, u"startText"_s));
    auto *waiting = new QWidget;
    auto *centre = new QGridLayout(waiting);
    centre->addWidget(new Spinner(40), 0, 0, Qt::AlignCenter);
    _body->addWidget(waiting);
    _body->addWidget(centred(u"لا توجد نتائج مطابقة."_s, u"noResults"_s));
    _list->setGap(8);
    connect(_list, &CardListView::actionTriggered, this, [this](int row, const QString &action) {
        // The list reports only a position, which is also the index in _results because run()
        // makes the cards in the same order. The range is checked before the row is read.
        if (row >= 0 && row < _results.size())
            launch(open(_results.at(row), action), u"search result"_s);
    });
    _body->addWidget(_list);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(bar);
    column->addWidget(_body, 1);
    // The bar takes the whole width up to its maximum, centred beyond it.
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *shell = new PageShell(u"البحث الشامل"_s,
        u"ابحث في الموظفين والكتب الواردة والصادرة والوثائق من مكان واحد"_s, {}, content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
    showState();
}

Card SearchPage::cardOf(const Row &row)
{
    Card card;
    const QString type = row.text(u"type"_s);
    card.title = row.text(u"title"_s);
    card.subtitle = {type + u" • "_s + row.text(u"subtitle"_s)};
    // Found through the text read from its attachment: where.
    if (const QString excerpt = row.text(u"excerpt"_s); !excerpt.isEmpty())
        card.subtitle.append(u"في نص المرفق: "_s + isolated(excerpt));
    // Taken from the type, not the title: every employee card shows the same letter, "م" from
    // "موظف".
    card.initial = firstCharacter(type);
    // A result opens what the session may open; the others are for reading.
    if (type == u"موظف"_s && Session::can(u"employees"_s))
        card.actions.append({u"employee"_s, u"badge"_s, u"عرض ملف الموظف"_s});
    else if (type == u"وارد"_s && Session::can(u"incoming"_s))
        card.actions.append({u"incoming"_s, u"edit"_s, u"فتح الكتاب"_s});
    else if (type == u"صادر"_s && Session::can(u"outgoing"_s))
        card.actions.append({u"outgoing"_s, u"edit"_s, u"فتح الكتاب"_s});
    else if (type == u"وثيقة"_s && Session::can(u"archive"_s)) {
        // A document without a stored file still gets its expiry action, but no button to open a
        // file.
        if (!row.text(u"filePath"_s).isEmpty())
            card.actions.append({u"file"_s, u"open_in_new"_s, u"فتح الملف"_s});
        card.actions.append({u"expiry"_s, u"event_busy"_s, u"تاريخ الانتهاء"_s});
    }
    return card;
}

// Both parameters are copies because the coroutine outlives the click: a search that ends while a
// dialog is open replaces _results, and a reference into it would dangle.
QCoro::Task<> SearchPage::open(Row result, QString action)
{
    // The page may be destroyed while a dialog or a reading is awaited, so this is tested before
    // members are used again.
    QPointer<SearchPage> self(this);
    const qint64 id = result.integer(u"id"_s).value_or(-1);
    AppDatabase &db = AppDatabase::instance();
    bool changed = false;
    if (action == u"employee"_s) {
        co_await EmployeeDetailsPage::run(this, id);
        changed = true; // the file may have been edited or deleted there
    } else if (action == u"incoming"_s || action == u"outgoing"_s) {
        const BookFormDialog::Opened opened
            = co_await BookFormDialog::open(this, action == u"incoming"_s, id);
        // Only a saved letter counts as a change; any other outcome leaves the results as they
        // are.
        changed = opened == BookFormDialog::Opened::Saved;
    } else if (action == u"file"_s) {
        co_await openStoredFile(this, result.text(u"filePath"_s));
    } else if (action == u"expiry"_s) {
        const std::optional<Row> document
            = (co_await attempt(this, u"تعذر فتح الوثيقة: "_s, db.documents().document(id)))
                  .value_or(std::nullopt);
        if (!self) co_return;
        if (!document) {
            showSnack(this, u"لم تعد هذه الوثيقة موجودة"_s, true);
            co_return;
        }
        changed = co_await ExpiryDialog::run(this, *document);
    }
    // What was found may read differently now.
    if (self && changed) co_await run();
}

void SearchPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The field takes the keyboard the first time the page appears; later visits leave the
    // focus where the clerk put it.
    if (_shown) return;
    _shown = true;
    _field->edit()->setFocus();
}

void SearchPage::showState()
{
    // Loading is tested first, so a second search shows the spinner although _results still holds
    // the first one's rows. Before any search the start text wins over the empty list, which would
    // otherwise read as no matches.
    _body->setCurrentIndex(
        _loading ? Waiting : (!_searched ? Start : (_results.isEmpty() ? Nothing : Results)));
}

QCoro::Task<> SearchPage::run()
{
    const QString text = _field->text();
    // A blank field leaves everything as it was, including results on screen and a search still
    // under way. Trimming serves this test only; the search gets the text as typed.
    if (text.trimmed().isEmpty()) co_return;
    QPointer<SearchPage> self(this);
    // Numbers the searches so that only the latest may show its answer. If the first is still
    // waiting when a second raises this to 2, the first finds 1 against 2 and leaves without
    // touching the rows or the loading state, which now belong to the second.
    const quint64 generation = ++_generation;
    _searched = true;
    _loading = true;
    emit loadingChanged(true);
    showState();
    Settled<Rows> answer = co_await settle(AppDatabase::instance().searchAll(text));
    // The page is tested first, since _generation is a member and can't be read once the page is
    // gone.
    if (!self || generation != _generation) co_return;
    if (!answer.value) {
        showLoadFailure(this, answer.failure); // the indicator stays until a later search
        co_return;
    }
    // From here to the end nothing is awaited, so no click can meet new rows beside old cards.
    _results = std::move(*answer.value);
    QList<Card> cards;
    cards.reserve(_results.size());
    for (const Row &row : _results)
        cards.append(cardOf(row));
    _list->cards()->setCards(std::move(cards));
    _list->scrollToTop(); // a new search's first results, not the place the last one was left
    _loading = false;
    emit loadingChanged(false);
    showState();
}
