#include "search_page.h"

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
    _body->setCurrentIndex(
        _loading ? Waiting : (!_searched ? Start : (_results.isEmpty() ? Nothing : Results)));
}

QCoro::Task<> SearchPage::run()
{
    const QString text = _field->text();
    if (text.trimmed().isEmpty()) co_return;
    QPointer<SearchPage> self(this);
    const quint64 generation = ++_generation;
    _searched = true;
    _loading = true;
    emit loadingChanged(true);
    showState();
    Settled<Rows> answer = co_await settle(AppDatabase::instance().searchAll(text));
    if (!self || generation != _generation) co_return;
    if (!answer.value) {
        showLoadFailure(this, answer.failure); // the indicator stays until a later search
        co_return;
    }
    _results = std::move(*answer.value);
    QList<Card> cards;
    cards.reserve(_results.size());
    for (const Row &row : _results) {
        Card card;
        const QString type = row.text(u"type"_s);
        card.title = row.text(u"title"_s);
        card.subtitle = {type + u" • "_s + row.text(u"subtitle"_s)};
        card.initial = firstCharacter(type);
        cards.append(std::move(card));
    }
    _list->cards()->setCards(std::move(cards));
    _list->scrollToTop(); // a new search's first results, not the place the last one was left
    _loading = false;
    emit loadingChanged(false);
    showState();
}
