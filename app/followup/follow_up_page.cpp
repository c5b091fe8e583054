/*
 * Shows late replies, replies due and expiring documents as tabs over one area of cards. load()
 * reads the counts of all lists but the rows of the current one only; loadList() fetches another
 * list when its tab is first chosen, and showRows() turns the cached rows into cards. The cache in
 * _rows lasts until the next successful load. _today becomes valid with the first successful load,
 * and until then nothing is drawn from the cache. Each load raises _generation, and a read that
 * resumes after a co_await gives up if the page is gone or the number has moved on.
 */
#include "follow_up_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/dialogs.h"
#include "core/icons.h"
#include "core/page_shell.h"
#include "core/spinner.h"
#include "core/theme.h"
#include "correspondence/book_form_dialog.h"
#include "data/app_database.h"
#include "data/database_events.h"
#include "data/date_text.h"
#include "data/letter_store.h"
#include "data/session.h"
#include "personnel/expiry_dialog.h"
#include "reports/report_service.h"

#include <QButtonGroup>
#include <QCoroFuture>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// NULL, empty and blank text all count as missing; a value that is present comes back untrimmed.
std::optional<QString> textOf(const Row &row, const QString &column)
{
    if (row.isNull(column) || row.text(column).trimmed().isEmpty()) return std::nullopt;
    return row.text(column);
}

QString orDash(const Row &row, const QString &column)
{
    return textOf(row, column).value_or(u"—"_s);
}

// How late a reply is, or when it falls due: "متأخر 9 أيام", "يُستحق اليوم", "بلا تاريخ".
QString dueText(const Row &row, QDate today)
{
    // Positive is late, 0 is today and negative lies ahead: -3 is worded as due in 3 days, hence
    // the sign change below. Without a usable date there is no number at all.
    const std::optional<int> late = FollowUp::daysLate(row.text(u"replyDue"_s), today);
    if (!late) return u"بلا تاريخ"_s;
    if (*late > 0) return FollowUp::late(*late);
    if (*late == 0) return u"يُستحق اليوم"_s;
    return u"يُستحق بعد "_s + FollowUp::days(-*late);
}

} // namespace

// The lists offered are fixed here from the session's permissions, so the page keeps them for as
// long as it lives.
FollowUpPage::FollowUpPage(QWidget *parent)
    : QWidget(parent)
    , _tabs(new QButtonGroup(this))
    , _body(new QStackedWidget)
    , _view(new CardListView)
    , _empty(new QLabel)
    , _limitNote(new QLabel)
    , _print(new Button(Icons::icon(u"print"_s, Theme::colors().primary), u"طباعة القائمة"_s))
{
    setObjectName(u"followUpPage"_s);
    // The letters' lists go with the registers, the documents' with the archive.
    if (Session::can(u"incoming"_s)) _lists << List::LateReplies << List::RepliesDue;
    if (Session::can(u"archive"_s)) _lists << List::Expiring;
    if (!_lists.isEmpty()) _current = _lists.first();

    _print->setObjectName(u"printListButton"_s);
    _print->setProperty("variant", u"outlined"_s);
    // Stays disabled until showRows has rows to print.
    _print->setEnabled(false);
    connect(_print, &QPushButton::clicked, this, [this] { launch(print(), u"follow-up print"_s); });

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(8);
    _tabs->setExclusive(true);
    for (List list : _lists) {
        auto *button = new Button(QIcon(), title(list));
        button->setObjectName(u"tab_"_s + sectionName(list));
        button->setProperty("variant", u"segment"_s);
        button->setCheckable(true);
        button->setChecked(list == _current);
        // The button's id is the list's enum value: idClicked turns it back into a List, and tab()
        // finds the button by it.
        _tabs->addButton(button, int(list));
        tabs->addWidget(button);
    }
    tabs->addStretch(1);
    // idClicked comes from clicks only, so the setChecked in showList does not lead back here.
    connect(_tabs, &QButtonGroup::idClicked, this, [this](int id) { showList(List(id)); });
    column->addLayout(tabs);

    // The order in which pages are added matters, since the rest of the code selects them by
    // index: 0 is the spinner, 1 the message, 2 the cards.
    auto *waiting = new QWidget;
    auto *centre = new QGridLayout(waiting);
    centre->addWidget(new Spinner(40), 0, 0, Qt::AlignCenter);
    _body->addWidget(waiting);
    _empty->setObjectName(u"emptyText"_s);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setProperty("muted", true);
    _body->addWidget(_empty);
    auto *listArea = new QWidget;
    auto *listColumn = new QVBoxLayout(listArea);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(6);
    listColumn->addWidget(_view, 1);
    _limitNote->setObjectName(u"limitNote"_s);
    _limitNote->setAlignment(Qt::AlignCenter);
    _limitNote->setProperty("muted", true);
    _limitNote->hide();
    listColumn->addWidget(_limitNote);
    _body->addWidget(listArea);
    column->addWidget(_body, 1);
    connect(_view, &CardListView::actionTriggered, this, [this](int row, const QString &action) {
        // The index refers to the rows the cards were built from, in the same order. It is checked
        // because the cache may have changed since the cards were set.
        const Rows &shown = rows(_current);
        if (row >= 0 && row < shown.size()) act(shown.at(row), action);
    });

    auto *shell = new PageShell(u"المتابعة"_s, u"ما يحتاج إلى انتباهك اليوم"_s, {_print}, content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
    // A letter another PC registers, answers or closes changes what is late here too.
    connect(&AppDatabase::instance().events(), &DatabaseEvents::changedElsewhere, this,
        [this](const QList<Table> &tables) {
            static const QList<Table> read = {Table::IncomingBooks, Table::ReplyDeadlines,
                Table::ReplyLinks, Table::Documents, Table::DocumentExpiry, Table::Settings};
            // A hidden page can skip the reload, because showEvent reads again when it comes back.
            if (!isVisible() || _loading || !_today.isValid()) return;
            if (std::any_of(
                    tables.cbegin(), tables.cend(), [](Table t) { return read.contains(t); }))
                launch(load(), u"follow-up"_s);
        });
    // The coroutine runs up to its first co_await right here, so _loading is already set when the
    // page is first shown and showEvent does not start a second load.
    launch(load(), u"follow-up"_s);
}

// These names form the tabs' object names and are what showSection is called with, so they are not
// mere display text.
QString FollowUpPage::sectionName(List list)
{
    switch (list) {
    case List::LateReplies:
        return u"late"_s;
    case List::RepliesDue:
        return u"due"_s;
    case List::Expiring:
        break;
    }
    return u"expiring"_s;
}

QString FollowUpPage::title(List list)
{
    switch (list) {
    case List::LateReplies:
        return u"ردود متأخرة"_s;
    case List::RepliesDue:
        return u"ردود مستحقة هذا الأسبوع"_s;
    case List::Expiring:
        break;
    }
    return u"وثائق تنتهي"_s;
}

// A name that is unknown, or belongs to a list this account does not have, changes nothing.
void FollowUpPage::showSection(const QString &name)
{
    for (List list : _lists)
        if (sectionName(list) == name) showList(list);
}

void FollowUpPage::showList(List list)
{
    if (!_lists.contains(list)) return;
    _current = list;
    // Needed when the list is chosen from code, where no click has checked the button.
    if (QAbstractButton *button = _tabs->button(int(list))) button->setChecked(true);
    // Each list is read when it is first shown after a load: the others wait until asked.
    if (_rows.contains(int(list)) || !_today.isValid())
        showRows();
    else
        launch(loadList(list), u"follow-up list"_s);
}

// Reads the rows of one list for the day of the last load, so that they fit the counts already on
// the tabs.
QCoro::Task<> FollowUpPage::loadList(List list)
{
    QPointer<FollowUpPage> self(this);
    // Taken without raising it: a load started meanwhile makes this answer stale, but reading one
    // list does not discard the answer for another.
    const quint64 generation = _generation;
    _loading = true;
    _body->setCurrentIndex(0);
    _print->setEnabled(false);
    Settled<Rows> answer
        = co_await settle(AppDatabase::instance().followUp().list(list, _today, rowLimit));
    // `self` has to be tested first, as _generation belongs to a page that may have been destroyed
    // during the wait.
    if (!self || generation != _generation) co_return;
    _loading = false;
    // Nothing is cached on failure, so choosing the tab again repeats the read.
    if (!answer.value) {
        showLoadFailure(this, answer.failure);
        _empty->setText(u"تعذر تحميل القائمة."_s);
        _body->setCurrentIndex(1);
        co_return;
    }
    // The answer is kept even if another tab was chosen during the wait; it is only drawn when its
    // list is still the current one.
    _rows.insert(int(list), *answer.value);
    if (_current == list) showRows();
}

// Gives a reference into the cache, or to a shared empty list when this one has not been read. The
// reference does not outlive a change of _rows, so it must not be held across a co_await.
const Rows &FollowUpPage::rows(List list) const
{
    static const Rows none;
    const auto found = _rows.constFind(int(list));
    return found == _rows.cend() ? none : *found;
}

// Null for a list that got no button in the constructor.
QPushButton *FollowUpPage::tab(List list) const
{
    return qobject_cast<QPushButton *>(_tabs->button(int(list)));
}

void FollowUpPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What is late changes with the day and with every letter saved: read again each time.
    if (!_loading && _today.isValid()) launch(load(), u"follow-up"_s);
}

// Reads everything into locals first and replaces _today, _counts and _rows only once all of it
// has arrived, so a failed refresh leaves the earlier data as it was.
QCoro::Task<> FollowUpPage::load()
{
    QPointer<FollowUpPage> self(this);
    // Makes every read still under way stale. Those return without touching _loading, which is
    // left to the newest load to reset.
    const quint64 generation = ++_generation;
    _loading = true;
    // The spinner is for the time before the first success; a later refresh does not switch to it.
    if (!_today.isValid()) _body->setCurrentIndex(0);
    _print->setEnabled(false);
    // Fixed once, so the counts and the rows are asked for the same day even if midnight passes
    // between the two queries.
    const QDate today = QDate::currentDate();
    FollowUpStore &store = AppDatabase::instance().followUp();
    // The counts of every list for the tabs, and the rows of the one shown only.
    const List shown = _current;
    Settled<Row> counts = co_await settle(store.counts(today));
    if (!self || generation != _generation) co_return;
    Settled<Rows> rows;
    // When the counts fail, the rows are not asked for and `rows` stays without a value.
    if (counts.value && !_lists.isEmpty()) {
        rows = co_await settle(store.list(shown, today, rowLimit));
        if (!self || generation != _generation) co_return;
    }
    _loading = false;
    // A failure of the counts is reported first. Missing rows are an error only if there was a
    // list to read.
    const QString failure = !counts.value    ? counts.failure
        : (!_lists.isEmpty() && !rows.value) ? rows.failure
                                             : QString();
    if (!failure.isEmpty()) {
        showLoadFailure(this, failure);
        // The message page is shown only when no earlier load succeeded; otherwise the notice
        // alone tells of the failure.
        if (!_today.isValid()) {
            _empty->setText(u"تعذر تحميل قوائم المتابعة."_s);
            _body->setCurrentIndex(1);
        }
        co_return;
    }
    _today = today;
    // The other lists were read for the earlier load, so they are dropped and read again when next
    // shown.
    _rows.clear();
    if (rows.value) _rows.insert(int(shown), *rows.value);
    // The column of the counts row that holds each list's number.
    const QHash<int, QString> keys = {{int(List::LateReplies), u"lateReplies"_s},
        {int(List::RepliesDue), u"repliesDue"_s}, {int(List::Expiring), u"expiring"_s}};
    for (List list : _lists) {
        // A count missing from the row is taken as 0.
        const qint64 n = counts.value->integer(keys.value(int(list))).value_or(0);
        _counts.insert(int(list), n);
        // tab() cannot be null here, because the constructor made a button for each entry of
        // _lists.
        tab(list)->setText(u"%1 (%2)"_s.arg(title(list)).arg(n));
    }
    // The clerk may have chosen another list meanwhile.
    showList(_current);
}

void FollowUpPage::showRows()
{
    if (!_today.isValid()) return;
    const Rows &shown = rows(_current);
    QList<Card> cards;
    cards.reserve(shown.size());
    for (const Row &row : shown)
        cards.append(cardOf(_current, row));
    _view->cards()->setCards(cards);
    // The total comes from the counts and may exceed the rows read, which stop at rowLimit. With
    // 250 counted and 200 read, the note says the first 200 of 250; with equal numbers it is
    // hidden.
    const qint64 total = count(_current);
    _limitNote->setText(u"يعرض أول %1 من %2؛ الأكثر إلحاحاً أولاً"_s.arg(shown.size()).arg(total));
    _limitNote->setVisible(total > shown.size());
    _empty->setText(_lists.isEmpty() ? u"لا توجد قوائم متابعة لهذا الحساب."_s
            : _current == List::Expiring ? u"لا توجد وثائق تقترب من انتهائها."_s
            : _current == List::LateReplies ? u"لا توجد ردود متأخرة."_s
                                            : u"لا توجد ردود مستحقة هذا الأسبوع."_s);
    _body->setCurrentIndex(shown.isEmpty() ? 1 : 2);
    _print->setEnabled(!shown.isEmpty());
}

Card FollowUpPage::cardOf(List list, const Row &row) const
{
    Card card;
    // Documents are finished inside this branch; what follows it is for the two lists of letters.
    if (list == List::Expiring) {
        card.title = row.text(u"title"_s);
        card.subtitle = {row.text(u"category"_s) + u" • تاريخ الانتهاء: "_s
                + isolated(displayDate(textOf(row, u"expiryDate"_s))),
            u"الموظف: "_s + textOf(row, u"employeeName"_s).value_or(u"غير مرتبط بموظف"_s)};
        card.icon = u"description"_s;
        const FollowUp::Expiry expiry = FollowUp::expiryOf(row, _today);
        // The pill has its own wording for a document without a date, which is toned as a warning,
        // as is each state but Expired.
        card.pill = expiry.state == FollowUp::Expiry::State::None ? u"بلا تاريخ"_s : expiry.text;
        card.pillTone = expiry.state == FollowUp::Expiry::State::Expired ? Card::Tone::Error
                                                                         : Card::Tone::Warning;
        // The first string of each action is the name that act() compares, so both places must
        // change together.
        card.actions.append({u"expiry"_s, u"event_busy"_s, u"تاريخ الانتهاء"_s});
        if (textOf(row, u"filePath"_s))
            card.actions.append({u"file"_s, u"open_in_new"_s, u"فتح الملف"_s});
        return card;
    }
    card.title = row.text(u"bookNo"_s) + u" — "_s + row.text(u"subject"_s);
    // What the letter lacks is left out with its separator, as in the register.
    QStringList about;
    if (const auto from = textOf(row, u"fromEntity"_s)) about.append(u"من: "_s + *from);
    if (const auto date = textOf(row, u"bookDate"_s)) about.append(isolated(displayDate(date)));
    if (const auto priority = textOf(row, u"priority"_s)) about.append(u"الأولوية: "_s + *priority);
    card.subtitle = {
        about.join(u" • "_s), u"موعد الرد: "_s + isolated(displayDate(textOf(row, u"replyDue"_s)))};
    card.icon = u"move_to_inbox"_s;
    card.pill = dueText(row, _today);
    card.pillTone = list == List::LateReplies ? Card::Tone::Error : Card::Tone::Warning;
    card.actions.append({u"open"_s, u"edit"_s, u"فتح الكتاب"_s});
    return card;
}

// Carries out the action named on a card; a name it does not know is ignored.
void FollowUpPage::act(const Row &row, const QString &action)
{
    if (action == u"open"_s)
        launch(openLetter(row.integer(u"id"_s).value_or(-1)), u"follow-up letter"_s);
    else if (action == u"expiry"_s)
        launch(openExpiry(row), u"follow-up expiry"_s);
    else if (action == u"file"_s)
        launch(openStoredFile(this, textOf(row, u"filePath"_s)), u"follow-up file"_s);
}

QCoro::Task<> FollowUpPage::openLetter(qint64 id)
{
    QPointer<FollowUpPage> self(this);
    // As it is now, with its due date: the list may be older than the letter.
    const std::optional<Row> letter = (co_await attempt(this, u"تعذر فتح الكتاب: "_s,
                                           AppDatabase::instance().letters(true).letter(id)))
                                          .value_or(std::nullopt);
    if (!self) co_return;
    // The reload takes the vanished letter off the list and corrects the counts.
    if (!letter) {
        showSnack(this, u"لم يعد هذا الكتاب موجوداً"_s, true);
        co_await load();
        co_return;
    }
    const bool saved = co_await BookFormDialog::run(this, true, letter);
    // Reloads only after a save, as a cancelled form has changed nothing; the page may also have
    // been closed while the form was open.
    if (self && saved) co_await load();
}

// The row is taken by value: act() passes a reference into the cache, which a load can clear while
// the dialog is open.
QCoro::Task<> FollowUpPage::openExpiry(Row document)
{
    QPointer<FollowUpPage> self(this);
    const bool saved = co_await ExpiryDialog::run(this, std::move(document));
    if (self && saved) co_await load();
}

QCoro::Task<> FollowUpPage::print()
{
    // Prints what is cached for the current list, thus no more than the rows on screen, and does
    // nothing when there are none.
    const Rows shown = rows(_current);
    if (shown.isEmpty()) co_return;
    QList<QStringList> cells;
    cells.reserve(shown.size());
    QStringList header;
    QList<qreal> widths;
    // From left to right: the urgency at the left edge, the number or title at the right.
    if (_current == List::Expiring) {
        // Header, widths and cells are matched by position, five of each here and six for letters,
        // so a column has to be added to or taken from all three.
        header = {u"الحالة"_s, u"تاريخ الانتهاء"_s, u"الموظف"_s, u"النوع"_s, u"عنوان الوثيقة"_s};
        widths = {1.4, 1.1, 1.8, 1.2, 2.6};
        for (const Row &row : shown) {
            const FollowUp::Expiry expiry = FollowUp::expiryOf(row, _today);
            cells.append(
                {expiry.state == FollowUp::Expiry::State::None ? u"بلا تاريخ"_s : expiry.text,
                    displayDate(textOf(row, u"expiryDate"_s)), orDash(row, u"employeeName"_s),
                    orDash(row, u"category"_s), orDash(row, u"title"_s)});
        }
    } else {
        header = {u"الحالة"_s, u"موعد الرد"_s, u"الموضوع"_s, u"الجهة المرسلة"_s, u"التاريخ"_s,
            u"رقم الكتاب"_s};
        widths = {1.2, 1.0, 3.0, 1.8, 1.0, 1.1};
        for (const Row &row : shown)
            cells.append({dueText(row, _today), displayDate(textOf(row, u"replyDue"_s)),
                orDash(row, u"subject"_s), orDash(row, u"fromEntity"_s),
                displayDate(textOf(row, u"bookDate"_s)), orDash(row, u"bookNo"_s)});
    }
    // The day is that of the last load, which the rows and their lateness belong to, not the
    // moment of printing. The remark about the first rows is added only when the list was cut
    // short.
    const QString subtitle = u"حتى يوم "_s + isolated(_today.toString(Qt::ISODate))
        + (count(_current) > shown.size()
                ? u" — أول %1 من %2"_s.arg(shown.size()).arg(count(_current))
                : QString());
    co_await attempt(this, u"تعذرت الطباعة: "_s,
        ReportService::printList(
            this, u"المتابعة — "_s + title(_current), subtitle, header, cells, widths));
}
