#include "record_list_page.h"

#include "async.h"
#include "button.h"
#include "card_list.h"
#include "data/app_database.h"
#include "data/database_events.h"
#include "dialogs.h"
#include "field_frame.h"
#include "icons.h"
#include "message_bar.h"
#include "page_shell.h"
#include "spinner.h"
#include "theme.h"

#include <QCoroFuture>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
enum BodyIndex { Waiting = 0, Empty = 1, List = 2 };
}

RecordListPage::RecordListPage(Options options, QWidget *parent)
    : QWidget(parent)
    , _options(std::move(options))
    , _list(new CardListView)
    , _body(new QStackedWidget)
    , _limitNote(new QLabel)
    , _elsewhere(new QTimer(this))
{
    _elsewhere->setSingleShot(true);
    _elsewhere->setInterval(150);
    connect(_elsewhere, &QTimer::timeout, this, [this] {
        if (!isVisible()) return;
        _quiet = true;
        launch(load(), objectName());
    });
    connect(&AppDatabase::instance().events(), &DatabaseEvents::changedElsewhere, this,
        &RecordListPage::changedElsewhere);
    _list->setDivided(_options.divided);
    QList<QWidget *> actions;
    if (!_options.searchHint.isEmpty()) {
        _search = new SearchField(_options.searchHint);
        connect(_search, &SearchField::submitted, this, [this]() { launch(load(), objectName()); });
        actions.append(_search);
    }
    actions += _options.extraActions;
    if (!_options.addText.isEmpty()) {
        auto *addButton = new Button(
            Icons::icon(_options.addIcon, Theme::colors().onPrimary), _options.addText);
        addButton->setObjectName(u"addButton"_s);
        addButton->setProperty("variant", u"filled"_s);
        connect(addButton, &QPushButton::clicked, this, [this]() { add(); });
        actions.append(addButton);
    }

    auto *waiting = new QWidget;
    auto *centre = new QGridLayout(waiting);
    centre->addWidget(new Spinner(40), 0, 0, Qt::AlignCenter);
    _body->addWidget(waiting);
    auto *empty = new QLabel(_options.emptyText);
    empty->setObjectName(u"emptyText"_s);
    empty->setAlignment(Qt::AlignCenter);
    empty->setProperty("muted", true);
    _body->addWidget(empty);
    // Under a list cut at its limit, a line that says so.
    auto *listArea = new QWidget;
    auto *listColumn = new QVBoxLayout(listArea);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(6);
    listColumn->addWidget(_list, 1);
    _limitNote->setObjectName(u"limitNote"_s);
    _limitNote->setText(_search
            ? u"يعرض أحدث %1 سجل؛ استخدم البحث للوصول إلى غيرها"_s.arg(_options.rowLimit)
            : u"يعرض أحدث %1 سجل"_s.arg(_options.rowLimit));
    _limitNote->setAlignment(Qt::AlignCenter);
    _limitNote->setProperty("muted", true);
    _limitNote->hide();
    listColumn->addWidget(_limitNote);
    _body->addWidget(listArea);
    connect(_list, &CardListView::actionTriggered, this, [this](int row, const QString &action) {
        if (row >= 0 && row < _rows.size()) act(_rows.at(row), action);
    });

    auto *shell = new PageShell(_options.title, _options.subtitle, actions, _body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
    setLoading(true);
}

void RecordListPage::start()
{
    launch(load(), objectName());
}

void RecordListPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_loading || _seen.isEmpty()) return;
    for (qsizetype i = 0; i < _options.tables.size(); ++i) {
        if (AppDatabase::instance().changes(_options.tables[i]) != _seen[i]) {
            launch(load(), objectName());
            return;
        }
    }
}

void RecordListPage::changedElsewhere(const QList<Table> &tables)
{
    // A page out of sight reads again when it is next shown (its change counts say so).
    if (!isVisible()) return;
    for (Table table : tables)
        if (_options.tables.contains(table)) {
            _elsewhere->start();
            return;
        }
}

void RecordListPage::setLoading(bool loading, bool quiet)
{
    _loading = loading;
    emit loadingChanged(loading);
    // A page that keeps its list leaves the old rows on screen until the new ones arrive; the
    // very first load has nothing to keep, and a clerk reading a list is not made to wait
    // because another PC changed it.
    const bool keep = (_options.reload == Reload::KeepList || quiet) && _loaded;
    if (loading && !keep)
        _body->setCurrentIndex(Waiting);
    else if (!loading)
        _body->setCurrentIndex(_rows.isEmpty() ? Empty : List);
}

QCoro::Task<> RecordListPage::load()
{
    QPointer<RecordListPage> self(this);
    const quint64 generation = ++_generation;
    // Counted before reading: a change made while the rows are read shows on the next visit.
    _seen.clear();
    for (Table table : _options.tables)
        _seen.append(AppDatabase::instance().changes(table));
    const bool quiet = std::exchange(_quiet, false);
    setLoading(true, quiet);
    const QString search = _search ? _search->text().trimmed() : QString();
    Settled<Rows> answer = co_await settle(fetch(search));
    if (!self || generation != _generation) co_return;
    if (!answer.value) {
        // Another PC's change read again while the server is away: the cards stay, and the
        // header says the connection is lost.
        if (!quiet) showLoadFailure(this, answer.failure);
    } else {
        _rows = std::move(*answer.value);
        QList<Card> cards;
        cards.reserve(_rows.size());
        for (const Row &row : _rows)
            cards.append(cardOf(row));
        _list->cards()->setCards(std::move(cards));
        // Other rows start from the top, where the newest are; the same rows again (after an
        // edit) keep the place the clerk scrolled to.
        if (search != _shownSearch) _list->scrollToTop();
        _shownSearch = search;
        _limitNote->setVisible(_rows.size() >= _options.rowLimit);
        _loaded = true;
    }
    setLoading(false);
}

QCoro::Task<> RecordListPage::removeRecord(
    QString subject, std::function<QFuture<void>()> remove, QString note)
{
    QPointer<RecordListPage> self(this);
    const bool confirmed = co_await confirmDelete(this, subject, note);
    if (!confirmed || !self) co_return;
    co_await attempt(this, u"تعذر الحذف: "_s,
        [](QFuture<void> removal) -> QCoro::Task<> { co_await removal; }(remove()));
    if (!self) co_return;
    launch(load(), objectName());
}
