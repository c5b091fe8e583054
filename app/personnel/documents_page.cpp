/*
 * Fills a searchable record list with archived documents. fetch() asks the document store for the
 * rows matching the search text, cardOf() turns each row into a card, and act() answers the card's
 * buttons. The action strings are the only tie between cardOf() and act(), so a new button needs
 * an entry in both. Archiving and setting an expiry reload the list once their dialog reports a
 * save, while deleting is handed to removeRecord().
 */
#include "documents_page.h"

#include "core/async.h"
#include "core/attachment_preview.h"
#include "core/card_list.h"
#include "core/dialogs.h"
#include "core/read_text.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "data/document_store.h"
#include "data/follow_up.h"
#include "document_form_dialog.h"
#include "expiry_dialog.h"

#include <QCoroFuture>
#include <QPointer>

using namespace Qt::StringLiterals;

DocumentsPage::DocumentsPage(QWidget *parent)
    : RecordListPage(
        {.title = u"أرشفة الوثائق"_s,
            .subtitle = u"أرشفة أوامر التعيين والمباشرات والعلاوات والترفيعات وأي وثائق أخرى"_s,
            .searchHint = u"بحث في الوثائق..."_s,
            .addText = u"أرشفة وثيقة"_s,
            .addIcon = u"upload_file"_s,
            .emptyText = u"لا توجد وثائق مؤرشفة."_s,
            // The cards name the linked employee, and say how far the expiry is by the lead
            // time of the document's kind.
            .tables = {Table::Documents, Table::Employees, Table::DocumentExpiry, Table::Settings}},
        parent)
{
    setObjectName(u"documentsPage"_s);
    // Called from this body and not by the base constructor, since virtual calls reach this
    // class's fetch() and cardOf() only once the base part is built.
    start();
}

QFuture<Rows> DocumentsPage::fetch(const QString &search)
{
    return AppDatabase::instance().documents().list(search, rowLimit());
}

Card DocumentsPage::cardOf(const Row &row) const
{
    Card card;
    card.title = row.text(u"title"_s);
    // NULL becomes nullopt, not an empty string, so displayDate() can tell a missing date from a
    // stored one.
    const std::optional<QString> date = row.isNull(u"documentDate"_s)
        ? std::nullopt
        : std::optional<QString>(row.text(u"documentDate"_s));
    // Two entries: category, number and date first, then the employee. The number is tested
    // trimmed but shown as stored, so a number of spaces counts as none.
    card.subtitle = {row.text(u"category"_s) + u" • "_s
            + (row.text(u"documentNo"_s).trimmed().isEmpty() ? u"بدون رقم"_s
                                                             : isolated(row.text(u"documentNo"_s)))
            + u" • "_s + isolated(displayDate(date)),
        u"الموظف: "_s
            + (row.isNull(u"employeeName"_s) ? u"غير مرتبط بموظف"_s : row.text(u"employeeName"_s))};
    card.icon = u"description"_s;
    // Stays empty when the file cannot be previewed, and the view button below depends on that.
    card.pagePath = AttachmentRender::previewable(row.text(u"filePath"_s)).value_or(QString());
    // Close to its expiry or past it: said in the warning colours; a far one only as a date.
    const FollowUp::Expiry expiry = FollowUp::expiryOf(row, QDate::currentDate());
    // Soon and Expired put FollowUp's own text in the pill. Valid adds the date to the first
    // subtitle entry instead, so this has to run after the subtitle is filled. Any other state
    // adds nothing.
    if (expiry.state == FollowUp::Expiry::State::Soon
        || expiry.state == FollowUp::Expiry::State::Expired) {
        card.pill = expiry.text;
        card.pillTone = expiry.state == FollowUp::Expiry::State::Expired ? Card::Tone::Error
                                                                         : Card::Tone::Warning;
    } else if (expiry.state == FollowUp::Expiry::State::Valid) {
        card.subtitle.first()
            += u" • ينتهي في "_s + isolated(displayDate(row.text(u"expiryDate"_s)));
    }
    // act() passes the path on without testing it again, so the file buttons are offered only when
    // there is one.
    if (!row.isNull(u"filePath"_s) && !row.text(u"filePath"_s).isEmpty()) {
        card.actions.append({u"open"_s, u"open_in_new"_s, u"فتح الملف"_s});
        // Seen inside the program, as a letter's scan is: the system's own opener may have
        // nothing for the file, or fail.
        if (!card.pagePath.isEmpty()) card.actions.append({u"view"_s, u"visibility"_s, u"عرض"_s});
        card.actions.append({u"readText"_s, u"article"_s, u"النص المقروء"_s});
    }
    card.actions.append({u"expiry"_s, u"event_busy"_s, u"تاريخ الانتهاء"_s});
    card.actions.append({u"delete"_s, u"delete"_s, u"حذف"_s, true});
    return card;
}

void DocumentsPage::add()
{
    launch(archive(), u"archive document"_s);
}

void DocumentsPage::act(const Row &row, const QString &action)
{
    // A name that matches no branch is ignored.
    if (action == u"open"_s)
        launch(openStoredFile(this, row.text(u"filePath"_s)), u"open file"_s);
    else if (action == u"view"_s)
        launch(AttachmentViewer::run(this, row.text(u"filePath"_s)), u"view file"_s);
    else if (action == u"readText"_s)
        launch(ReadTextDialog::run(this, row.text(u"filePath"_s)), u"read text"_s);
    else if (action == u"expiry"_s)
        launch(setExpiry(row), u"document expiry"_s);
    else if (action == u"delete"_s)
        launch(remove(row), u"delete document"_s);
}

// The row is taken by value because the coroutine outlives act(), whose reference may end while
// the dialog is open.
QCoro::Task<> DocumentsPage::setExpiry(Row row)
{
    QPointer<DocumentsPage> self(this);
    const bool saved = co_await ExpiryDialog::run(this, std::move(row));
    if (self && saved) co_await load();
}

QCoro::Task<> DocumentsPage::archive()
{
    // The page may be destroyed while the dialog is open; the QPointer is then null and load() is
    // not called on it.
    QPointer<DocumentsPage> self(this);
    const bool saved = co_await DocumentFormDialog::run(this, std::nullopt);
    if (self && saved) co_await load();
}

QCoro::Task<> DocumentsPage::remove(Row row)
{
    // Title and id are copied out so that the lambda holds its own values and does not depend on
    // the row.
    const QString title = row.text(u"title"_s);
    const qint64 id = row.integer(u"id"_s).value_or(-1);
    co_await removeRecord(u"الوثيقة "_s + title,
        [id, title] { return AppDatabase::instance().documents().remove(id, title); });
}
