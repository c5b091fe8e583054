/*
 * Presents one register of letters as a list of cards and carries the user's actions on to
 * dialogs, the letter store and the report service. fetch() supplies the rows for a search,
 * cardOf() turns a row into a card, and act() receives the key of the chosen card action together
 * with its row. The slow work runs in coroutines started with launch(), so the page can be
 * destroyed while one of them waits. The incoming flag, fixed at construction, picks the texts,
 * the tables, the other party's column and the store.
 */
#include "books_page.h"

#include "book_form_dialog.h"
#include "core/async.h"
#include "core/attachment_preview.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/dialogs.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "data/follow_up.h"
#include "data/letter_store.h"
#include "reports/report_service.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Runs as an argument of the base constructor, before the page exists, so the print button is made
// here without a click handler and is disabled until rows are listed.
RecordListPage::Options optionsFor(bool incoming)
{
    auto *print = new Button(Icons::icon(u"print"_s, Theme::colors().primary), u"طباعة القائمة"_s);
    print->setObjectName(u"printListButton"_s);
    print->setProperty("variant", u"outlined"_s);
    print->setEnabled(false);
    return {.title = incoming ? u"الكتب الواردة"_s : u"الكتب الصادرة"_s,
        .subtitle = incoming ? u"تسجيل ومتابعة الكتب المستلمة وأرشفة مرفقاتها"_s
                             : u"تسجيل ومتابعة الكتب المرسلة وأرشفة مرفقاتها"_s,
        .searchHint = u"بحث بالرقم أو الموضوع..."_s,
        .addText = incoming ? u"كتاب وارد جديد"_s : u"كتاب صادر جديد"_s,
        .addIcon = u"add"_s,
        .emptyText = u"لا توجد كتب مسجلة."_s,
        .extraActions = {print},
        // The letters' due dates and links are listed with them; an outgoing letter also
        // names the incoming one it answers.
        .tables = incoming
            ? QList<Table> {Table::IncomingBooks, Table::ReplyDeadlines, Table::ReplyLinks}
            : QList<Table> {Table::OutgoingBooks, Table::ReplyLinks, Table::IncomingBooks}};
}

} // namespace

BooksPage::BooksPage(bool isIncoming, QWidget *parent)
    : RecordListPage(optionsFor(isIncoming), parent)
    , _incoming(isIncoming)
{
    setObjectName(isIncoming ? u"incomingPage"_s : u"outgoingPage"_s);
    // The name must match the one given in optionsFor(); otherwise this is null and the
    // loadingChanged handler would call setEnabled() on nothing.
    _print = findChild<QPushButton *>(u"printListButton"_s);
    connect(_print, &QPushButton::clicked, this, [this]() { launch(printList(), objectName()); });
    // Printing prints what is listed, so there must be something listed.
    connect(this, &RecordListPage::loadingChanged, this,
        [this](bool loading) { _print->setEnabled(!loading && !rows().isEmpty()); });
    // Comes last, so that _incoming, the button and the loadingChanged connection are ready for
    // the first load. From the base constructor, virtual calls would not reach this class's
    // overrides.
    start();
}

QString BooksPage::title() const
{
    return _incoming ? u"الكتب الواردة"_s : u"الكتب الصادرة"_s;
}

QString BooksPage::entityColumn() const
{
    return _incoming ? u"fromEntity"_s : u"toEntity"_s;
}

QFuture<Rows> BooksPage::fetch(const QString &search)
{
    return AppDatabase::instance().letters(_incoming).list(search, rowLimit());
}

QString BooksPage::subtitleOf(const Row &book) const
{
    // A value the letter lacks is left out with its separator, rather than shown as a dash
    // between dots.
    const auto filled
        = [&book](const QString &column) { return !book.text(column).trimmed().isEmpty(); };
    QStringList pieces;
    if (filled(entityColumn()))
        pieces.append((_incoming ? u"من"_s : u"إلى"_s) + u": "_s + book.text(entityColumn()));
    if (filled(u"bookDate"_s)) pieces.append(isolated(displayDate(book.text(u"bookDate"_s))));
    if (filled(u"status"_s)) pieces.append(u"الحالة: "_s + book.text(u"status"_s));
    // The number alone decides whether the link is shown. A number without an id means the
    // answered letter was deleted, so the number stays readable and is marked as such.
    if (!book.isNull(u"answersNo"_s))
        pieces.append(u"رداً على الوارد رقم "_s + isolated(book.text(u"answersNo"_s))
            + (book.isNull(u"answersId"_s) ? u" (محذوف)"_s : QString()));
    // Recorded replies take the place of the due date. With 2 replies the line ends in "الردود: 2"
    // even if replyDue is set; with 0 the due date appears, unless it is null or the status is
    // "مكتمل" or "مؤرشف". A missing count is taken as 0.
    const qint64 replies = book.integer(u"replies"_s).value_or(0);
    if (replies > 0)
        pieces.append(u"الردود: "_s + QString::number(replies));
    else if (!book.isNull(u"replyDue"_s) && book.text(u"status"_s) != u"مكتمل"_s
        && book.text(u"status"_s) != u"مؤرشف"_s)
        pieces.append(u"موعد الرد: "_s + isolated(displayDate(book.text(u"replyDue"_s))));
    return pieces.join(u" • "_s);
}

Card BooksPage::cardOf(const Row &row) const
{
    Card card;
    card.title = row.text(u"bookNo"_s) + u" — "_s + row.text(u"subject"_s);
    card.subtitle = {subtitleOf(row)};
    card.icon = _incoming ? u"move_to_inbox"_s : u"outbox"_s;
    card.pagePath
        = AttachmentRender::previewable(row.text(u"attachmentPath"_s)).value_or(QString());
    // A reply past its due date says so, as the follow-up page does.
    if (_incoming && row.integer(u"awaiting"_s) == 1) {
        const std::optional<int> late
            = FollowUp::daysLate(row.text(u"replyDue"_s), QDate::currentDate());
        // No result, or one of 0 or less, leaves the card without a pill; a result of 3 puts
        // FollowUp::late(3) on it in the error tone.
        if (late && *late > 0) {
            card.pill = FollowUp::late(*late);
            card.pillTone = Card::Tone::Error;
        }
    }
    // The first string of an action is the key that act() compares, so a key changed here must be
    // changed there too. A letter without an attachment gets no "open" action.
    if (!row.text(u"attachmentPath"_s).isEmpty())
        card.actions.append({u"open"_s, u"attach_file"_s, u"فتح المرفق"_s});
    card.actions.append({u"edit"_s, u"edit"_s, u"تعديل"_s});
    card.actions.append({u"delete"_s, u"delete"_s, u"حذف"_s, true});
    return card;
}

// With no row, edit() skips its fresh read and opens the dialog for a new letter.
void BooksPage::add()
{
    launch(edit(std::nullopt), objectName());
}

// "open" uses the path in the listed row as it stands, while "edit" reads the letter again first.
// A key that matches no branch does nothing.
void BooksPage::act(const Row &row, const QString &action)
{
    if (action == u"open"_s)
        launch(openStoredFile(this, row.text(u"attachmentPath"_s)), u"open attachment"_s);
    else if (action == u"edit"_s)
        launch(edit(row), objectName());
    else if (action == u"delete"_s)
        launch(remove(row), objectName());
}

// The row is taken by value because the coroutine outlives the call that started it; a reference
// to the caller's row could dangle after the first co_await.
QCoro::Task<> BooksPage::edit(std::optional<Row> book)
{
    QPointer<BooksPage> self(this);
    // The letter as it is now: the list may be older than a change made elsewhere.
    if (book) {
        // Two optionals are nested here, the outer from attempt() and the inner from the store;
        // value_or() flattens them, so nothing in either one ends as no row.
        const std::optional<Row> fresh = (co_await attempt(this, u"تعذر فتح الكتاب: "_s,
                                              AppDatabase::instance().letters(_incoming).letter(
                                                  book->integer(u"id"_s).value_or(-1))))
                                             .value_or(std::nullopt);
        // The page may have been destroyed during the wait. The QPointer is then null, and neither
        // `this` nor a member may be touched any more.
        if (!self) co_return;
        if (!fresh) {
            showSnack(this, u"لم يعد هذا الكتاب موجوداً"_s, true);
            co_await load();
            co_return;
        }
        book = fresh;
    }
    const bool saved = co_await BookFormDialog::run(this, _incoming, std::move(book));
    // A dialog closed without saving leaves the list as it is and costs no new read.
    if (self && saved) co_await load();
}

QCoro::Task<> BooksPage::remove(Row book)
{
    const QString number = book.text(u"bookNo"_s);
    const qint64 id = book.integer(u"id"_s).value_or(-1);
    const bool incoming = _incoming;
    const qint64 replies = book.integer(u"replies"_s).value_or(0);
    // The lambda holds copies of the id, number and register, so it does not depend on the page or
    // on the row. The last argument is an extra note, filled only when replies exist: with 2 of
    // them it shows "(2)" and says that they stay in the outgoing register without their link.
    co_await removeRecord(
        u"الكتاب رقم "_s + number,
        [id, number, incoming] {
            return AppDatabase::instance().letters(incoming).remove(id, number);
        },
        replies > 0
            ? u"لهذا الكتاب ردود مسجلة (%1)؛ تبقى الردود في سجل الصادر ويُزال ربطها به."_s.arg(
                replies)
            : QString());
}

QCoro::Task<> BooksPage::printList()
{
    // Exactly the rows on screen: the filter and the limit apply to the printout too.
    co_await attempt(
        this, u"تعذرت الطباعة: "_s, ReportService::printBooks(this, _incoming, rows()));
}
