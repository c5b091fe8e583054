/*
 * Drives the employee details page and the document archive page through their own widgets, then
 * checks what they show and which rows the database holds. Tests insert their rows first, build a
 * page, and wait for isLoading to turn false, because the pages load asynchronously. The file
 * picker and the print service are replaced once for the whole run by fakes that the tests steer,
 * and the state they share is cleared before each test. Dialogs are opened by pressing the page's
 * buttons and looked up from the page's window; one counts as closed when that lookup finds
 * nothing.
 */
#include "app_harness.h"
#include "core/attachment_preview.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/elided_label.h"
#include "core/field_frame.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/navigator.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/audit_store.h"
#include "data/date_text.h"
#include "data/document_store.h"
#include "data/follow_up.h"
#include "data/settings_store.h"
#include "personnel/document_form_dialog.h"
#include "personnel/documents_page.h"
#include "personnel/employee_details_page.h"
#include "personnel/expiry_dialog.h"
#include "reports/print_service.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

AppDatabase &db()
{
    return AppDatabase::instance();
}

// Waits for the insert to finish, so the row exists before a page that reads it is built. The
// result serves as the employee's id, both for opening the details page and for linking documents.
qint64 addEmployee(const QString &name, Row extra = {})
{
    Row row {{u"fullName"_s, name}, {u"createdAt"_s, u"2024"_s}, {u"updatedAt"_s, u"2024"_s}};
    for (const auto &[column, value] : extra)
        row.set(column, value);
    return await(db().insert(Table::Employees, row));
}

// The employee is a QVariant so that an invalid one, QVariant(), can archive a document linked to
// nobody. The extra columns are set after the defaults and so replace them: passing u"أخرى" as
// category wins over the default u"أمر تعيين".
qint64 addDocument(const QVariant &employeeId, const QString &title, Row extra = {})
{
    Row row {{u"employeeId"_s, employeeId}, {u"category"_s, u"أمر تعيين"_s}, {u"title"_s, title},
        {u"createdAt"_s, u"2024"_s}};
    for (const auto &[column, value] : extra)
        row.set(column, value);
    return await(db().insert(Table::Documents, row));
}

// Answers a pick at once from a value set by the test, without opening a file dialog. The answer
// is copied out, not used up, so it stays the same until a test or init changes it.
class FakePicker : public FilePicker
{
public:
    // Empty stands for a pick that chose no file.
    std::optional<PickedFile> answer;
    QCoro::Task<std::optional<PickedFile>> pickFile(
        const QString &, FileType, const QString &) override
    {
        co_return answer;
    }
};

// Keeps the last job in memory instead of printing it, so a test can look at the name and the
// bytes it was given.
class CapturingPrinter : public PrintService
{
public:
    QString jobName;
    QByteArray pdf;
    // While set, present throws instead of storing the job, and init turns it off again so that
    // one test's failure does not reach the next.
    bool fail = false;
    QCoro::Task<> present(QWidget *, QString name, QByteArray bytes) override
    {
        // Thrown before anything is assigned, so a failed job leaves the earlier name and bytes in
        // place. Inside a coroutine the exception is kept in the task and rethrown to whoever
        // awaits it, which is how its text can reach the message bar.
        if (fail) throw std::runtime_error("printer unavailable");
        jobName = name;
        pdf = bytes;
        co_return;
    }
};

// Flattens a card to "label=value" strings in the order its lines are found, so a test can check a
// line by its position as well as the number of lines. The card must exist and each "line" widget
// must hold both labels, because neither lookup is tested for null.
QStringList lineTexts(QWidget *card)
{
    QStringList out;
    for (QWidget *line : card->findChildren<QWidget *>(u"line"_s))
        out.append(line->findChild<QLabel *>(u"lineLabel"_s)->text() + u"="_s
            + line->findChild<QLabel *>(u"lineValue"_s)->text());
    return out;
}

// What a lookup offers once the database has answered what was typed last.
QStringList offeredNow(ChoiceField *field)
{
    // The lookup answers asynchronously, and reading the completer earlier would give the matches
    // of an older text. If the wait times out the result is an empty list.
    if (!QTest::qWaitFor([field] { return !field->isLookingUp(); })) return {};
    QStringList out;
    QCompleter *offers = field->offers();
    for (int i = 0; i < offers->completionCount(); ++i) {
        // A completer exposes its matches one at a time: setCurrentRow moves it to match i, and
        // currentIndex then points there. The last match is left as the current one.
        offers->setCurrentRow(i);
        // The name the field takes when chosen (the list shows the staff number beside it).
        const QVariant name = offers->currentIndex().data(Qt::UserRole + 1);
        // An entry that carries no name under that role is listed by its displayed text.
        out.append(name.isValid() ? name.toString() : offers->currentIndex().data().toString());
    }
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, apart from initTestCase, which it calls once at the
// start, and init, which it calls before each test. A new test therefore only has to be added as a
// private slot, and it can count on starting from the state init leaves.
class DocumentsTest : public QObject
{
    Q_OBJECT

    FakePicker picker;
    // Shared because the print service is handed the same object, while the tests keep their
    // pointer to read what was printed and to switch failure on.
    std::shared_ptr<CapturingPrinter> printer = std::make_shared<CapturingPrinter>();

private slots:
    // The picker is registered by address, so it is a member that lives as long as the test
    // object.
    void initTestCase()
    {
        AppHarness::start();
        AppFiles::setPicker(&picker);
        PrintService::set(printer);
    }
    // The captured bytes have to be emptied here because the printing test waits for them to
    // become non-empty; bytes left from an earlier job would end that wait too soon.
    void init()
    {
        AppHarness::reset();
        picker.answer.reset();
        printer->fail = false;
        printer->pdf.clear();
    }

    // ---- details -------------------------------------------------------------------------

    void detailsOfAMissingEmployee()
    {
        // No employee is inserted in this test, so the id matches no row.
        auto *page = new EmployeeDetailsPage(4242);
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(findVisible<QLabel>(page, u"notFound"_s));
        QCOMPARE(findVisible<QLabel>(page, u"notFound"_s)->text(), u"الموظف غير موجود."_s);
        QVERIFY(page->backButton()->isVisible()); // never a trap
    }

    void detailsLinesAndDocuments()
    {
        const qint64 id = addEmployee(u"هدى سالم"_s,
            Row {{u"motherName"_s, u"   "_s}, {u"jobTitle"_s, u""_s}, {u"gender"_s, u"أنثى"_s},
                {u"birthDate"_s, u"12/07/1985"_s},
                {u"appointmentDate"_s, u"2010-03-01T00:00:00.000"_s}, {u"phone"_s, u" 0770 "_s}});
        // Both documents get the same createdAt from addDocument, so that column cannot decide
        // which is newer; the one inserted second is expected first in the list.
        addDocument(id, u"بلا ملف"_s, Row {{u"filePath"_s, u""_s}});
        addDocument(id, u"مع ملف"_s,
            Row {{u"filePath"_s, u"documents/1_x.pdf"_s}, {u"documentNo"_s, u"9"_s}});
        auto *page = new EmployeeDetailsPage(id);
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->title(), u"هدى سالم"_s);
        // The header shows "—" only for NULL; empty text stays empty.
        QCOMPARE(findVisible<QLabel>(page, u"headerJob"_s)->text(), u" • —"_s);
        const QStringList personal = lineTexts(page->findChild<QWidget *>(u"personalCard"_s));
        QCOMPARE(personal.size(), 20);
        // The card lines treat blank text differently from the header: three spaces become the
        // dash, and " 0770 " below loses its outer spaces.
        QCOMPARE(personal[0], u"اسم الأم=—"_s); // spaces only
        QCOMPARE(personal[1], u"الجنس=أنثى"_s);
        QCOMPARE(personal[2], u"تاريخ الميلاد=12/07/1985"_s); // shown as stored
        QCOMPARE(personal[13], u"الهاتف=0770"_s);
        const QStringList job = lineTexts(page->findChild<QWidget *>(u"jobCard"_s));
        QCOMPARE(job.size(), 20);
        // A stored ISO timestamp is cut to its date, 2010-03-01T00:00:00.000 to 2010-03-01,
        // whereas the birth date above, written as 12/07/1985, is left untouched.
        QCOMPARE(job[2], u"تاريخ التعيين=2010-03-01"_s);
        QCOMPARE(job[19], u"الملاحظات=—"_s);

        const auto entries = page->findChildren<QWidget *>(u"documentEntry"_s);
        QCOMPARE(entries.size(), 2);
        // Newest first; only a document with a file has the open button.
        QVERIFY(entries[0]->findChild<QToolButton *>(u"openFileButton"_s));
        QVERIFY(!entries[1]->findChild<QToolButton *>(u"openFileButton"_s));
        // The number and the date are each wrapped by isolated, even when the date is only a dash.
        // The phrase that replaces an empty number, in the second entry, is not wrapped.
        QCOMPARE(entries[0]->findChild<QLabel *>(u"documentSubtitle"_s)->text(),
            u"أمر تعيين • "_s + isolated(u"9"_s) + u" • "_s + isolated(u"—"_s));
        QCOMPARE(entries[1]->findChild<QLabel *>(u"documentSubtitle"_s)->text(),
            u"أمر تعيين • بدون رقم • "_s + isolated(u"—"_s));
        AppHarness::shot(page, u"employee-details"_s);

        // Printing hands the file and its documents to the print service.
        page->findChild<QToolButton *>(u"printButton"_s)->click();
        // Printing is asynchronous. The fake stores the name before the bytes, so once the bytes
        // are there the name can be compared without another wait.
        QTRY_VERIFY(!printer->pdf.isEmpty());
        QCOMPARE(printer->jobName, u"ملف_هدى سالم.pdf"_s);
        QVERIFY(printer->pdf.startsWith("%PDF"));
        // The same button is pressed again with the printer failing: the exception's text must
        // appear after the page's own prefix in the message bar.
        printer->fail = true;
        page->findChild<QToolButton *>(u"printButton"_s)->click();
        QTRY_VERIFY(MessageBar::of(page)->isShowing());
        QCOMPARE(MessageBar::of(page)->showing()->text, u"تعذرت الطباعة: printer unavailable"_s);
    }

    // Names and titles of any length stay inside the window: cut with "…", whole in a tooltip.
    void longTextsNeverWidenTheWindow()
    {
        QString name;
        // The word and its space make 10 characters, so 25 rounds give exactly 250; the cut below
        // keeps that length even if the word is changed.
        while (name.size() < 250)
            name += u"عبدالرحمن "_s;
        name = name.left(250);
        const qint64 id = addEmployee(name, Row {{u"jobTitle"_s, name}});
        // One unbroken run of 300 letters, with no space at which a label could wrap.
        addDocument(id, QString(300, QChar(u'ك')), Row {});
        auto *page = new EmployeeDetailsPage(id);
        AppHarness::window(page, 1000, 560);
        QTRY_VERIFY(!page->isLoading());
        QWidget *window = page->window();
        // Lets pending layout work run, so the sizes measured next are final.
        QApplication::processEvents();
        QCOMPARE(window->width(), 1000);
        // The window could still be 1000 wide while its layout asks for more, so the minimum it
        // asks for is checked as well. The number is printed when the check fails.
        QVERIFY2(window->minimumSizeHint().width() <= 1000,
            qPrintable(QString::number(window->minimumSizeHint().width())));
        for (const QString &label : {u"pageTitle"_s, u"headerName"_s, u"headerJob"_s}) {
            auto *shown = page->findChild<ElidedLabel *>(label);
            QVERIFY(shown);
            QVERIFY(shown->isElided());
            QVERIFY(shown->geometry().right() <= window->width());
            // The label keeps its whole text and only draws it cut. Just the first 250 characters
            // are compared, because the job label goes on after the job title.
            QCOMPARE(shown->text().left(name.size()), name);
        }
        // The whole text shows on hovering it.
        auto *header = page->findChild<ElidedLabel *>(u"headerName"_s);
        // The tooltip event is sent directly, with the local and the global position, so the test
        // does not depend on the mouse or the hover delay.
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), header->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(header, &hover);
        QTRY_COMPARE(QToolTip::text(), name);
        AppHarness::shot(page, u"employee-details-long-name"_s);
    }

    void addingADocumentFromTheFileView()
    {
        const qint64 id = addEmployee(u"ب"_s);
        // Inserted after u"ب" but sorted before it, so the order checked below can only come from
        // the name and not from the order of insertion.
        addEmployee(u"أ"_s);
        auto *page = new EmployeeDetailsPage(id);
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(findVisible<QLabel>(page, u"noDocuments"_s));
        page->findChild<QPushButton *>(u"addDocumentButton"_s)->click();
        DocumentFormDialog *dialog = nullptr;
        // The search is repeated on each try, and the && keeps isLoading from being called until a
        // dialog has been found. Waiting for both matters because the dialog, like the page, loads
        // after it appears.
        QTRY_VERIFY(
            (dialog = page->window()->findChild<DocumentFormDialog *>()) && !dialog->isLoading());
        // Starts on this employee; its list offers "بدون موظف" first, then by name.
        QCOMPARE(dialog->employeeField()->value(), u"ب"_s);
        // The arrow offers the whole list although the field already holds a name: u"أ" is offered
        // while u"ب" is the value.
        dialog->employeeField()->findChild<QToolButton *>(u"dropDownArrow"_s)->click();
        QCOMPARE(
            offeredNow(dialog->employeeField()), (QStringList {u"بدون موظف"_s, u"أ"_s, u"ب"_s}));
        QCOMPARE(dialog->categoryField()->value(), u"أمر تعيين"_s);
        AppHarness::shot(page, u"document-dialog"_s);

        // A title is required.
        dialog->saveButton()->click();
        // The refusal is shown during the click itself, so this compares at once instead of
        // retrying.
        QCOMPARE(dialog->titleField()->errorText(), u"العنوان مطلوب"_s);
        dialog->titleField()->setText(u"  شهادة الخدمة "_s);
        dialog->saveButton()->click();
        QTRY_COMPARE(page->documents().size(), 1);
        QVERIFY(!page->window()->findChild<DocumentFormDialog *>());
        const Row doc = page->documents().first();
        QCOMPARE(doc.integer(u"employeeId"_s), id);
        // Typed with spaces on both sides, stored without them.
        QCOMPARE(doc.text(u"title"_s), u"شهادة الخدمة"_s);
        QCOMPARE(doc.text(u"documentNo"_s), QString());
        // A number left blank is stored as empty text, while a file and a date that were not given
        // are NULL. text() alone would not show that difference, so isNull is asked too.
        QVERIFY(!doc.isNull(u"documentNo"_s));
        QVERIFY(doc.isNull(u"filePath"_s));
        QVERIFY(doc.isNull(u"documentDate"_s));
        const Rows log
            = await(db().all(Table::AuditLog, u"id"_s, AppDatabase::SortOrder::Ascending));
        // Rows added by the helpers leave no audit entry, so the single one here comes from the
        // dialog's save.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text(u"entity"_s), u"الوثائق"_s);
        QCOMPARE(log[0].text(u"details"_s), u"أرشفة وثيقة شهادة الخدمة"_s);
    }

    // ---- archive page --------------------------------------------------------------------

    void archiveListsSearchesAndFallsBack()
    {
        const qint64 e = addEmployee(u"كريم ناصر"_s);
        addDocument(e, u"أمر تعيين كريم"_s, Row {{u"documentNo"_s, u"12/أ"_s}});
        // The other category matters to the searches below: with the default one, this document
        // would also match u"امر تعيين".
        addDocument(QVariant(), u"تعميم عام"_s,
            Row {{u"category"_s, u"أخرى"_s}, {u"filePath"_s, u"documents/2_t.pdf"_s}});
        auto *page = new DocumentsPage;
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->rows().size(), 2);
        const Card newest = page->list()->cards()->card(0);
        QCOMPARE(newest.title, u"تعميم عام"_s);
        QCOMPARE(newest.subtitle,
            (QStringList {
                u"أخرى • بدون رقم • "_s + isolated(u"—"_s), u"الموظف: غير مرتبط بموظف"_s}));
        QCOMPARE(newest.actions.size(), 5);
        QCOMPARE(newest.actions[0].id, u"open"_s); // open comes before the others
        QCOMPARE(newest.actions[1].id, u"view"_s); // then seen in the program
        QCOMPARE(newest.actions[2].id, u"readText"_s); // and the text read from the file
        QCOMPARE(newest.actions[3].id, u"expiry"_s);
        const Card linked = page->list()->cards()->card(1);
        QCOMPARE(linked.subtitle[1], u"الموظف: كريم ناصر"_s);
        // Without a file a document offers two actions, against five for the one above.
        QCOMPARE(linked.actions.size(), 2);
        AppHarness::shot(page, u"documents-page"_s);
        // Its scan opens in the program's own viewer, which says the file is not there.
        page->list()->trigger(0, u"view"_s);
        AttachmentViewer *viewer = nullptr;
        QTRY_VERIFY((viewer = page->window()->findChild<AttachmentViewer *>()));
        QTRY_VERIFY(!viewer->isDrawing());
        // The test never creates the file behind this path, so there is nothing to draw and no
        // page to count.
        QCOMPARE(viewer->pageCount(), 0);
        // Sent to whatever widget has the focus, so this also needs the viewer to have taken it
        // when it opened.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!page->window()->findChild<AttachmentViewer *>());

        // The employee's name finds the linked documents only; the document's own words and
        // the name are found however their hamzas are typed, through the index.
        await(db().searchIndexSettled());
        QVERIFY(await(db().searchIndexReady()));
        // Each text matches the linked document by another way: the employee's name, the title
        // typed without its hamza, and the number 12/أ typed as 12/ا.
        for (const QString &typed : {u"ناصر"_s, u"امر تعيين"_s, u"12/ا"_s}) {
            page->searchField()->setText(typed);
            QTest::keyClick(page->searchField()->edit(), Qt::Key_Return);
            QTRY_VERIFY(!page->isLoading());
            QCOMPARE(page->rows().size(), 1);
            QCOMPARE(page->rows().first().text(u"title"_s), u"أمر تعيين كريم"_s);
        }

        // After the employee is deleted the document stays, unlinked.
        await(db().deleteRow(Table::Employees, e));
        page->searchField()->setText(QString());
        QTest::keyClick(page->searchField()->edit(), Qt::Key_Return);
        QTRY_VERIFY(!page->isLoading());
        // The empty search brings both documents back, so the linked one is second again, now with
        // the same wording as a document that never had an employee.
        QCOMPARE(page->list()->cards()->card(1).subtitle[1], u"الموظف: غير مرتبط بموظف"_s);
    }

    void archiveWithAFileThenDelete()
    {
        const QString source = QDir(AppHarness::home().path()).filePath(u"كتاب 7.pdf"_s);
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 test");
        f.close();
        // From here on a press of the dialog's file button yields this file.
        picker.answer = PickedFile {source, {}, {}};

        auto *page = new DocumentsPage;
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(findVisible<QLabel>(page, u"emptyText"_s));
        page->findChild<QPushButton *>(u"addButton"_s)->click();
        DocumentFormDialog *dialog = nullptr;
        QTRY_VERIFY(
            (dialog = page->window()->findChild<DocumentFormDialog *>()) && !dialog->isLoading());
        QCOMPARE(dialog->employeeField()->value(), u"بدون موظف"_s);
        dialog->fileButton()->click();
        // Picking and archiving finish some time after the click; the path is set only when the
        // file is ready to be saved with the document.
        QTRY_VERIFY(dialog->filePath().has_value());
        // The name the clerk knows, without the archive's time before it.
        QCOMPARE(dialog->fileButton()->text(), isolated(u"كتاب 7.pdf"_s));
        dialog->titleField()->setText(u"كتاب رسمي"_s);
        dialog->categoryField()->setValue(u"كتاب شكر"_s);
        dialog->saveButton()->click();
        QTRY_COMPARE(page->rows().size(), 1);
        // A copy, because the row is still needed for its path after the delete has emptied the
        // page's rows.
        const Row row = page->rows().first();
        QVERIFY(row.isNull(u"employeeId"_s));
        QCOMPARE(row.text(u"category"_s), u"كتاب شكر"_s);
        QVERIFY(QFile::exists(*AppFiles::resolve(row.text(u"filePath"_s))));

        page->list()->trigger(0, u"delete"_s);
        QWidget *panel = nullptr;
        QTRY_VERIFY(ModalOverlay::current(page->window())
            && (panel = ModalOverlay::current(page->window())->panel()));
        // Nothing is deleted until the confirmation is accepted; its button is found by its
        // caption.
        for (QPushButton *b : panel->findChildren<QPushButton *>())
            if (b->text() == u"حذف"_s) b->click();
        // Both conditions are needed, since an empty list during a reload would not show that the
        // row is gone.
        QTRY_VERIFY(page->rows().isEmpty() && !page->isLoading());
        // The file stays in the archive folder.
        QVERIFY(QFile::exists(*AppFiles::resolve(row.text(u"filePath"_s))));
        const Rows log
            = await(db().all(Table::AuditLog, u"id"_s, AppDatabase::SortOrder::Ascending));
        // The first entry is from archiving and the second from deleting, as the log is read by
        // ascending id.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[1].text(u"action"_s), u"حذف"_s);
        QCOMPARE(log[1].text(u"details"_s), u"حذف الوثيقة كتاب رسمي"_s);
    }

    // An expiry date archived with a document, refused before the document's own date; the
    // card says how far it is in the warning colours once within the category's lead time;
    // the date is changed and removed from the card.
    void aDocumentThatExpires()
    {
        // Gives one category a lead time of ten days. The two documents inserted below keep the
        // helper's category and so fall under the default.
        await(db().settings().set({{FollowUp::leadKey(u"وثيقة شخصية"_s), u"10"_s}}, u"مهل"_s));
        // The expiry dates are counted from today because the cards word them relative to the
        // current date; fixed dates would give other texts on another day.
        const QDate today = QDate::currentDate();
        const qint64 expired = addDocument(QVariant(), u"عقد قديم"_s);
        await(db().documents().setExpiry(
            expired, u"عقد قديم"_s, DateText::midnight(today.addDays(-3))));
        const qint64 far = addDocument(QVariant(), u"أمر بعيد"_s);
        await(
            db().documents().setExpiry(far, u"أمر بعيد"_s, DateText::midnight(today.addDays(40))));
        auto *page = new DocumentsPage;
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
        page->findChild<QPushButton *>(u"addButton"_s)->click();
        DocumentFormDialog *dialog = nullptr;
        QTRY_VERIFY(
            (dialog = page->window()->findChild<DocumentFormDialog *>()) && !dialog->isLoading());
        dialog->titleField()->setText(u"بطاقة وطنية"_s);
        dialog->categoryField()->setValue(u"وثيقة شخصية"_s);
        dialog->dateField()->setValue(DateText::midnight(today.addDays(-100)));
        // One day before the document's own date: 101 days ago against 100.
        dialog->expiryField()->setValue(DateText::midnight(today.addDays(-101)));
        dialog->saveButton()->click();
        QCOMPARE(dialog->expiryField()->errorText(), u"تاريخ الانتهاء يسبق تاريخ الوثيقة"_s);
        // Still the two documents inserted above, so the refused save wrote nothing.
        QCOMPARE(await(db().count(Table::Documents)), 2);
        dialog->expiryField()->setValue(DateText::midnight(today.addDays(5)));
        // Entering another date clears the error at once, before the next save.
        QVERIFY(dialog->expiryField()->errorText().isEmpty());
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<DocumentFormDialog *>());
        QTRY_VERIFY(!page->isLoading() && page->rows().size() == 3);

        // Finds a card by its title and returns its position, which trigger needs, with a copy of
        // the card. It relies on rows and cards sharing their indexes. Neither part follows a
        // reload, so it has to be called again after each change. A title that is not listed gives
        // -1 and a default card.
        const auto cardTitled = [page](const QString &title) -> std::pair<int, Card> {
            for (int i = 0; i < page->rows().size(); ++i)
                if (page->list()->cards()->card(i).title == title)
                    return {i, page->list()->cards()->card(i)};
            return {-1, Card()};
        };
        Card card = cardTitled(u"بطاقة وطنية"_s).second;
        // Five days is inside the category's ten, so the card warns; a date already past gets the
        // error tone instead.
        QCOMPARE(card.pill, u"ينتهي بعد 5 أيام"_s);
        QCOMPARE(card.pillTone, Card::Tone::Warning);
        card = cardTitled(u"عقد قديم"_s).second;
        QCOMPARE(card.pill, u"منتهي منذ 3 أيام"_s);
        QCOMPARE(card.pillTone, Card::Tone::Error);
        card = cardTitled(u"أمر بعيد"_s).second; // beyond the default thirty days
        QVERIFY(card.pill.isEmpty());
        // Forty days is more than thirty, so there is no pill and the date is written at the end
        // of the first subtitle line.
        QVERIFY(card.subtitle.first().endsWith(
            u" • ينتهي في "_s + isolated(today.addDays(40).toString(Qt::ISODate))));
        AppHarness::shot(page, u"documents-expiry"_s);

        // Changed from the card: ten days is within the lead time of a personal document.
        page->list()->trigger(cardTitled(u"بطاقة وطنية"_s).first, u"expiry"_s);
        ExpiryDialog *expiry = nullptr;
        QTRY_VERIFY((expiry = page->window()->findChild<ExpiryDialog *>()));
        QCOMPARE(expiry->dateField()->value(), DateText::midnight(today.addDays(5)));
        QVERIFY(expiry->removeButton()->isVisible());
        // Eleven days is one more than the lead time of ten, so the pill disappears and the plain
        // date takes its place in the subtitle.
        expiry->dateField()->setValue(DateText::midnight(today.addDays(11)));
        AppHarness::shot(page, u"document-expiry-dialog"_s);
        expiry->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<ExpiryDialog *>());
        QTRY_VERIFY(!page->isLoading());
        card = cardTitled(u"بطاقة وطنية"_s).second;
        QVERIFY(card.pill.isEmpty());
        QVERIFY(card.subtitle.first().contains(u"ينتهي في"_s));
        // Asking for one entry gives the latest, which is the change just made and not the
        // archiving before it.
        QCOMPARE(await(db().auditLog().list(1)).first().text(u"details"_s),
            u"تاريخ انتهاء الوثيقة بطاقة وطنية: "_s + today.addDays(11).toString(Qt::ISODate));

        page->list()->trigger(cardTitled(u"عقد قديم"_s).first, u"expiry"_s);
        QTRY_VERIFY((expiry = page->window()->findChild<ExpiryDialog *>()));
        // Removing the date takes away both signs of it, the pill and the phrase in the subtitle.
        expiry->removeButton()->click();
        QTRY_VERIFY(!page->window()->findChild<ExpiryDialog *>());
        QTRY_VERIFY(!page->isLoading());
        card = cardTitled(u"عقد قديم"_s).second;
        QVERIFY(card.pill.isEmpty());
        QVERIFY(!card.subtitle.first().contains(u"ينتهي"_s));
    }

    // Cancelling with typed text first raises a confirmation over the dialog, and the dialog has
    // to stay open behind it until the changes are discarded.
    void cancelledDialogWritesNothing()
    {
        auto *page = new DocumentsPage;
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
        page->findChild<QPushButton *>(u"addButton"_s)->click();
        DocumentFormDialog *dialog = nullptr;
        QTRY_VERIFY(
            (dialog = page->window()->findChild<DocumentFormDialog *>()) && !dialog->isLoading());
        dialog->titleField()->setText(u"لن تحفظ"_s);
        // What was typed is not thrown away unasked.
        dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_VERIFY(
            ModalOverlay::current(page->window())->panel()->objectName() == u"confirmDiscard"_s);
        QVERIFY(page->window()->findChild<DocumentFormDialog *>());
        pressInPanel(page->window(), u"تجاهل التغييرات"_s);
        QTRY_VERIFY(!page->window()->findChild<DocumentFormDialog *>());
        QCOMPARE(await(db().count(Table::Documents)), 0);
        // The audit log has to stay empty too: an abandoned form leaves no trace of any kind.
        QCOMPARE(await(db().count(Table::AuditLog)), 0);
    }

    // Hundreds of employees are found by typing part of the name or the staff number.
    void employeeChoiceIsSearched()
    {
        for (int i = 1; i <= 300; ++i)
            addEmployee(u"موظف رقم %1"_s.arg(i), Row {{u"employeeNo"_s, u"E-%1"_s.arg(i)}});
        // The one employee with this name and with a number starting with K, so a search for
        // either can be expected to give a single result.
        const qint64 target = addEmployee(u"سعاد كريم"_s, Row {{u"employeeNo"_s, u"K-77"_s}});
        auto *page = new DocumentsPage;
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
        page->findChild<QPushButton *>(u"addButton"_s)->click();
        DocumentFormDialog *dialog = nullptr;
        QTRY_VERIFY(
            (dialog = page->window()->findChild<DocumentFormDialog *>()) && !dialog->isLoading());
        QComboBox *combo = dialog->employeeField()->combo();
        QVERIFY(combo->isEditable());
        QCompleter *completer = dialog->employeeField()->offers();
        QVERIFY(completer);
        // Given the focus as the dialog opens, the name held is selected: the first letter
        // typed starts a search instead of being added to "بدون موظف".
        QTRY_VERIFY(dialog->employeeField()->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(combo->lineEdit()->selectedText(), u"بدون موظف"_s);
        // Tab leaves the searchable field for the next one, and Shift+Tab comes back.
        combo->lineEdit()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(dialog->categoryField()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(dialog->employeeField()->isAncestorOf(QApplication::focusWidget()));
        // Come back to with the keyboard, the name held is selected: typing replaces it.
        QCOMPARE(combo->lineEdit()->selectedText(), u"بدون موظف"_s);

        // Types a text into the emptied field and returns the names offered for it. The clear is
        // needed so that the name held is not searched along with the new text. The typed text and
        // the open list stay behind, so some steps below call it only for that effect and ignore
        // the result.
        const auto offered = [&](const QString &typed) {
            combo->lineEdit()->clear();
            combo->lineEdit()->setFocus();
            // As a keyboard layout delivers Arabic: committed text, one character at a time.
            for (const QChar c : typed) {
                QInputMethodEvent typing;
                typing.setCommitString(QString(c));
                QApplication::sendEvent(combo->lineEdit(), &typing);
            }
            // The database answers each letter; what is offered is its answer to the last.
            return offeredNow(dialog->employeeField());
        };
        QCOMPARE(offered(u"K-7"_s), QStringList {u"سعاد كريم"_s}); // by number
        // The list displays the name with the staff number, while offeredNow reads the bare name
        // that the field takes.
        QCOMPARE(completer->completionModel()->index(0, 0).data().toString(),
            u"سعاد كريم  —  "_s + isolated(u"K-77"_s));
        QCOMPARE(offered(u"كريم"_s), QStringList {u"سعاد كريم"_s}); // by part of the name
        // One match for 29 and ten for 290 to 299. Employees 129 and 229 do not count, because the
        // typed text needs the space right before 29.
        QCOMPARE(offered(u"رقم 29"_s).size(), 11); // 29, 290–299
        AppHarness::shot(page, u"document-employee-search"_s);

        // Choosing from the offered names sets the employee; stray text falls back.
        offered(u"سعاد"_s);
        QAbstractItemView *popup = completer->popup();
        QTRY_VERIFY(popup->isVisible());
        // Under the field and as wide as it, not hanging out of the dialog to one side.
        const QRect box = dialog->employeeField()->boxRect();
        QCOMPARE(popup->geometry().left(), dialog->employeeField()->mapToGlobal(box.topLeft()).x());
        QCOMPARE(popup->geometry().width(), box.width());
        // Marks the first match, and Enter sent to the list then chooses it, as a user would with
        // the arrow keys.
        popup->setCurrentIndex(completer->completionModel()->index(0, 0));
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(dialog->employeeField()->currentData().toLongLong(), target);
        QCOMPARE(dialog->employeeField()->value(), u"سعاد كريم"_s);
        // Adds letters to the chosen name without choosing again. Once the focus moves on, the
        // field shows that name again and its data still holds the same id.
        QTest::keyClicks(combo->lineEdit(), u"xyz"_s);
        dialog->titleField()->edit()->setFocus();
        QCOMPARE(combo->lineEdit()->text(), u"سعاد كريم"_s);
        QCOMPARE(dialog->employeeField()->currentData().toLongLong(), target);
        // Typed on until nothing is found: the list goes, no empty box is left over the form.
        offered(u"سعاد"_s);
        QTRY_VERIFY(popup->isVisible());
        QInputMethodEvent more;
        // Added to what is already typed, giving u"سعادظظ", which matches nobody.
        more.setCommitString(u"ظظ"_s);
        QApplication::sendEvent(combo->lineEdit(), &more);
        QCOMPARE(offeredNow(dialog->employeeField()), QStringList());
        QVERIFY(!popup->isVisible());
        dialog->titleField()->edit()->setFocus();
        QCOMPARE(combo->lineEdit()->text(), u"سعاد كريم"_s);

        // A name typed and left with its list open chose nobody: the save says so and waits.
        dialog->titleField()->setText(u"بطاقة"_s);
        offered(u"موظف رقم 3"_s);
        QTRY_VERIFY(popup->isVisible());
        // click() does not move the focus, so the field is not left first and does not fall back
        // to the name it held: the save meets the unfinished text.
        dialog->saveButton()->click();
        QCOMPARE(dialog->employeeField()->errorText(),
            u"لم تختر مما كتبته شيئاً: اختر من القائمة أو امسح النص"_s);
        QCOMPARE(await(db().count(Table::Documents)), 0);
        offered(u"سعاد"_s);
        QTRY_VERIFY(popup->isVisible());
        popup->setCurrentIndex(completer->completionModel()->index(0, 0));
        QTest::keyClick(popup, Qt::Key_Return);
        // Choosing from the list is enough to clear the error; the save that follows then stores
        // the chosen employee's id.
        QVERIFY(dialog->employeeField()->errorText().isEmpty());
        dialog->saveButton()->click();
        QTRY_COMPARE(page->rows().size(), 1);
        QCOMPARE(page->rows().first().integer(u"employeeId"_s), target);
    }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(DocumentsTest)
#include "tst_documents.moc"
