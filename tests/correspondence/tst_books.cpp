#include "app_harness.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/dialog_card.h"
#include "core/field_form.h"
#include "core/field_frame.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/switch_field.h"
#include "core/theme.h"
#include "correspondence/book_form_dialog.h"
#include "correspondence/books_page.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/date_text.h"
#include "data/follow_up.h"
#include "data/letter_store.h"
#include "data/settings_store.h"
#include "pdf_text.h"
#include "reports/print_service.h"
#include "side_connection.h"
#include "small_volume.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

AppDatabase &db()
{
    return AppDatabase::instance();
}

QString tableOf(bool incoming)
{
    return incoming ? u"incoming_books"_s : u"outgoing_books"_s;
}

QString entityOf(bool incoming)
{
    return incoming ? u"fromEntity"_s : u"toEntity"_s;
}

qint64 addLetter(bool incoming, const QString &number, const QString &subject, Row extra = {})
{
    Row row {{u"bookNo"_s, number}, {u"subject"_s, subject}, {u"createdAt"_s, u"2024"_s}};
    for (const auto &[column, value] : extra)
        row.set(column, value);
    return await(db().insert(incoming ? Table::IncomingBooks : Table::OutgoingBooks, row));
}

// `count` letters numbered 1.. in one transaction, as fast as another tool would write them.
void fillRegister(bool incoming, int count)
{
    SideConnection side(db().path());
    side.db().transaction();
    for (int i = 1; i <= count; ++i)
        side.exec(u"INSERT INTO %1 (bookNo, subject, %2, status, createdAt) "
                  "VALUES (?, ?, ?, 'جديد', '2024')"_s.arg(tableOf(incoming), entityOf(incoming)),
            {QString::number(i), u"موضوع %1"_s.arg(i), u"جهة %1"_s.arg(i % 7)});
    side.db().commit();
}

Rows auditLog()
{
    return await(db().all(Table::AuditLog, u"id"_s, AppDatabase::SortOrder::Ascending));
}

class FakePicker : public FilePicker
{
public:
    QStringList answers; // one file per pick, in order
    QCoro::Task<std::optional<PickedFile>> pickFile(
        const QString &, FileType, const QString &) override
    {
        if (answers.isEmpty()) co_return std::nullopt;
        co_return PickedFile {answers.takeFirst(), {}, {}};
    }
};

class CapturingPrinter : public PrintService
{
public:
    QStringList jobs;
    QByteArray pdf;
    QCoro::Task<> present(QWidget *, QString name, QByteArray bytes) override
    {
        jobs.append(name);
        pdf = bytes;
        co_return;
    }
};

QPushButton *buttonOf(QWidget *dialog, const QString &text)
{
    for (auto *button : dialog->findChildren<QPushButton *>())
        if (button->text() == text) return button;
    qFatal("no such button");
}

BooksPage *openRegister(bool incoming)
{
    auto *page = new BooksPage(incoming);
    AppHarness::window(page);
    if (!QTest::qWaitFor([page] { return !page->isLoading(); }))
        qFatal("the register never loaded");
    return page;
}

void search(BooksPage *page, const QString &text)
{
    page->searchField()->setText(text);
    QSignalSpy done(page, &RecordListPage::loadingChanged);
    QTest::keyClick(page->searchField()->edit(), Qt::Key_Return);
    QTRY_VERIFY(!done.isEmpty() && !done.last().first().toBool());
}

// What a searchable choice offers for `typed`, typed as a keyboard layout delivers Arabic:
// committed text, one character at a time; each offer as the field takes it when chosen.
QStringList offeredFor(ChoiceField *field, const QString &typed)
{
    QLineEdit *edit = field->combo()->lineEdit();
    edit->clear();
    edit->setFocus();
    for (const QChar c : typed) {
        QInputMethodEvent typing;
        typing.setCommitString(QString(c));
        QApplication::sendEvent(edit, &typing);
    }
    if (!QTest::qWaitFor([field] { return !field->isLookingUp(); })) return {};
    QStringList out;
    QCompleter *offers = field->offers();
    for (int i = 0; i < offers->completionCount(); ++i) {
        offers->setCurrentRow(i);
        out.append(offers->currentIndex().data(Qt::UserRole + 1).toString());
    }
    return out;
}

QWidget *overlayButton(QWidget *panel, const QString &text)
{
    for (QPushButton *b : panel->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

BookFormDialog *openDialog(BooksPage *page, std::optional<int> row = std::nullopt)
{
    if (row)
        page->list()->trigger(*row, u"edit"_s);
    else
        page->findChild<QPushButton *>(u"addButton"_s)->click();
    BookFormDialog *dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = page->window()->findChild<BookFormDialog *>()); }))
        qFatal("the letter dialog never opened");
    return dialog;
}

} // namespace

class BooksTest : public QObject
{
    Q_OBJECT

    FakePicker picker;
    std::shared_ptr<CapturingPrinter> printer = std::make_shared<CapturingPrinter>();

private slots:
    void initTestCase()
    {
        AppHarness::start();
        AppFiles::setPicker(&picker);
        PrintService::set(printer);
    }
    void init()
    {
        AppHarness::reset();
        picker.answers.clear();
        printer->jobs.clear();
        printer->pdf.clear();
    }

    void registers_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::newRow("incoming") << true;
        QTest::newRow("outgoing") << false;
    }

    void emptyRegister_data() { registers_data(); }
    void emptyRegister()
    {
        QFETCH(bool, incoming);
        BooksPage *page = openRegister(incoming);
        QCOMPARE(page->title(), incoming ? u"الكتب الواردة"_s : u"الكتب الصادرة"_s);
        QVERIFY(findVisible<QLabel>(page, u"emptyText"_s));
        QCOMPARE(findVisible<QLabel>(page, u"emptyText"_s)->text(), u"لا توجد كتب مسجلة."_s);
        QVERIFY(!page->printButton()->isEnabled());
        QCOMPARE(page->findChild<QPushButton *>(u"addButton"_s)->text(),
            incoming ? u"كتاب وارد جديد"_s : u"كتاب صادر جديد"_s);
    }

    // The newest 500 by id, filtered over number, subject and the other party, and printed
    // exactly as listed.
    void loadFilterLimitAndPrint_data() { registers_data(); }
    void loadFilterLimitAndPrint()
    {
        QFETCH(bool, incoming);
        fillRegister(incoming, 502);
        // The other register never shows these.
        fillRegister(!incoming, 3);
        BooksPage *page = openRegister(incoming);
        QCOMPARE(page->rows().size(), 500);
        QCOMPARE(page->rows().first().text(u"bookNo"_s), u"502"_s);
        QCOMPARE(page->rows().last().text(u"bookNo"_s), u"3"_s);
        QVERIFY(page->printButton()->isEnabled());
        AppHarness::shot(page, incoming ? u"incoming-register"_s : u"outgoing-register"_s);

        search(page, u"   "_s); // spaces only: unfiltered
        QCOMPARE(page->rows().size(), 500);
        search(page, u"موضوع 49"_s); // subject: 49 and 490–499
        QCOMPARE(page->rows().size(), 11);
        search(page, u"جهة 6"_s); // the other party, 6 of every 7
        QCOMPARE(page->rows().size(), 71);
        QCOMPARE(page->rows().first().text(u"bookNo"_s), u"496"_s);
        search(page, u"غير موجود"_s);
        QVERIFY(page->rows().isEmpty());
        QVERIFY(findVisible<QLabel>(page, u"emptyText"_s));
        QVERIFY(!page->printButton()->isEnabled());
        search(page, u"50"_s); // 50, 150, 250, 350, 450, 500, 501, 502
        const int shown = int(page->rows().size());
        QCOMPARE(shown, 8);

        page->printButton()->click();
        QTRY_COMPARE(printer->jobs.size(), 1);
        QCOMPARE(printer->jobs.first(),
            incoming ? u"تقرير الكتب الواردة.pdf"_s : u"تقرير الكتب الصادرة.pdf"_s);
        const PdfText pdf = PdfText::read(printer->pdf);
        QVERIFY(pdf.text.contains(u"موضوع 502"_s));
        QVERIFY(pdf.text.contains(u"موضوع 150"_s));
        QVERIFY(!pdf.text.contains(u"موضوع 49"_s));
    }

    void cards_data() { registers_data(); }
    void cards()
    {
        QFETCH(bool, incoming);
        const QString prefix = incoming ? u"من"_s : u"إلى"_s;
        addLetter(incoming, u"1"_s, u"بلا جهة"_s, {{entityOf(incoming), QVariant()}});
        addLetter(incoming, u"2"_s, u"جهة فارغة"_s,
            {{entityOf(incoming), u""_s}, {u"status"_s, u"مكتمل"_s},
                {u"bookDate"_s, u"2025-01-09T00:00:00.000"_s}, {u"attachmentPath"_s, u""_s}});
        addLetter(incoming, u"3"_s, u"مع مرفق"_s,
            {{entityOf(incoming), u"وزارة التربية"_s}, {u"status"_s, u"جديد"_s},
                {u"attachmentPath"_s, u"incoming/1_a.pdf"_s}});
        addLetter(incoming, u"4"_s, u"جهة من مسافات"_s,
            {{entityOf(incoming), u"   "_s}, {u"status"_s, u"جديد"_s},
                {u"bookDate"_s, u"قريباً"_s}});
        BooksPage *page = openRegister(incoming);
        const CardListModel *cards = page->list()->cards();
        QCOMPARE(cards->rowCount(), 4);
        QCOMPARE(cards->card(1).title, u"3 — مع مرفق"_s);
        // What a letter lacks (a party, a date, a status) is left out with its separator; a
        // date that cannot be read is shown as it was written.
        QCOMPARE(cards->card(0).subtitle.first(), isolated(u"قريباً"_s) + u" • الحالة: جديد"_s);
        QCOMPARE(cards->card(1).subtitle.first(), prefix + u": وزارة التربية • الحالة: جديد"_s);
        QCOMPARE(
            cards->card(2).subtitle.first(), isolated(u"2025-01-09"_s) + u" • الحالة: مكتمل"_s);
        QCOMPARE(cards->card(3).subtitle.first(), QString());
        // Inside the Arabic line the date still reads 2025-01-09 from left to right: the
        // year stands left of the day, as the eye expects.
        const QString shown = cards->card(2).subtitle.first();
        QTextLayout line(shown, Theme::font(13));
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        line.setTextOption(option);
        line.beginLayout();
        line.createLine();
        line.endLayout();
        // Positions inside the runs: at a run's edge the cursor has two places.
        const qreal year = line.lineAt(0).cursorToX(int(shown.indexOf(u"2025"_s)) + 2);
        const qreal day = line.lineAt(0).cursorToX(int(shown.indexOf(u"09"_s)) + 1);
        QVERIFY2(year < day, qPrintable(u"year at %1, day at %2"_s.arg(year).arg(day)));
        AppHarness::shot(page, incoming ? u"incoming-cards"_s : u"outgoing-cards"_s);
        // The paperclip only for a non-empty path; then edit and delete.
        const auto ids = [&](int row) {
            QStringList out;
            for (const CardAction &a : cards->card(row).actions)
                out.append(a.id + u":"_s + a.toolTip);
            return out;
        };
        QCOMPARE(ids(1), (QStringList {u"open:فتح المرفق"_s, u"edit:تعديل"_s, u"delete:حذف"_s}));
        QCOMPARE(ids(2), (QStringList {u"edit:تعديل"_s, u"delete:حذف"_s}));
        QCOMPARE(ids(3), (QStringList {u"edit:تعديل"_s, u"delete:حذف"_s}));

        // The filter folds: typed without the ta marbuta's dots, the party is still found.
        search(page, u"وزاره التربيه"_s);
        QCOMPARE(page->rows().size(), 1);
        QCOMPARE(page->rows().first().text(entityOf(incoming)), u"وزارة التربية"_s);
    }

    void deleteConfirmedAndCancelled_data() { registers_data(); }
    void deleteConfirmedAndCancelled()
    {
        QFETCH(bool, incoming);
        addLetter(incoming, u"  7/ب "_s, u"للحذف"_s);
        BooksPage *page = openRegister(incoming);
        page->list()->trigger(0, u"delete"_s);
        pressInPanel(page->window(), u"إلغاء"_s);
        QTRY_VERIFY(!ModalOverlay::current(page->window()));
        QCOMPARE(page->rows().size(), 1);
        QVERIFY(auditLog().isEmpty());

        page->list()->trigger(0, u"delete"_s);
        pressInPanel(page->window(), u"حذف"_s);
        QTRY_VERIFY(page->rows().isEmpty() && !page->isLoading());
        const Rows log = auditLog();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text(u"action"_s), u"حذف"_s);
        QCOMPARE(log[0].text(u"entity"_s), incoming ? u"الوارد"_s : u"الصادر"_s);
        QCOMPARE(log[0].text(u"details"_s), u"حذف الكتاب رقم   7/ب "_s); // as stored
    }

    // ---- the letter form ------------------------------------------------------------------

    void newLetterDefaultsAndRowOrder_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("incoming") << true << u"إضافة كتاب وارد"_s
                                  << QStringList {u"رقم الكتاب"_s, u"تاريخ الكتاب"_s,
                                         u"تاريخ الاستلام"_s, u"الجهة المرسلة"_s, u"الموضوع"_s,
                                         u"الأولوية"_s, u"الحالة"_s, u"موعد الرد"_s, u"ملاحظات"_s}
                                  << QStringList {u"bookNo"_s, u"bookDate"_s, u"fromEntity"_s,
                                         u"subject"_s, u"status"_s, u"attachmentPath"_s, u"notes"_s,
                                         u"receivedDate"_s, u"priority"_s};
        QTest::newRow("outgoing") << false << u"إضافة كتاب صادر"_s
                                  << QStringList {u"رقم الكتاب"_s, u"تاريخ الكتاب"_s,
                                         u"الجهة المرسل إليها"_s, u"الموضوع"_s, u"الموقّع"_s,
                                         u"الحالة"_s, u"رداً على الكتاب الوارد"_s, u"ملاحظات"_s}
                                  << QStringList {u"bookNo"_s, u"bookDate"_s, u"toEntity"_s,
                                         u"subject"_s, u"status"_s, u"attachmentPath"_s, u"notes"_s,
                                         u"signer"_s};
    }
    void newLetterDefaultsAndRowOrder()
    {
        QFETCH(bool, incoming);
        QFETCH(QString, title);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, written);
        BooksPage *page = openRegister(incoming);
        BookFormDialog *dialog = openDialog(page);
        QCOMPARE(dialog->findChild<QLabel *>(u"dialogTitle"_s)->text(), title);
        QStringList shown;
        for (FieldFrame *f : dialog->findChildren<FieldFrame *>())
            shown.append(f->label());
        QCOMPARE(shown, labels);
        QCOMPARE(dialog->fileButton()->text(), u"إرفاق ملف الكتاب"_s);
        QCOMPARE(dialog->choiceField(u"status"_s)->value(), u"جديد"_s);
        QCOMPARE(dialog->choiceField(u"status"_s)->combo()->count(), 4);
        if (incoming) QCOMPARE(dialog->choiceField(u"priority"_s)->value(), u"اعتيادي"_s);
        QVERIFY(dialog->width() <= 800 && dialog->height() <= 760);
        AppHarness::shot(page, incoming ? u"incoming-new"_s : u"outgoing-new"_s);

        // Both required fields, checked on save only; spaces count as nothing.
        dialog->textField(u"subject"_s)->setText(u"   "_s);
        QVERIFY(dialog->textField(u"bookNo"_s)->errorText().isEmpty());
        dialog->saveButton()->click();
        QCOMPARE(dialog->textField(u"bookNo"_s)->errorText(), u"مطلوب"_s);
        QCOMPARE(dialog->textField(u"subject"_s)->errorText(), u"مطلوب"_s);
        QCOMPARE(await(db().count(incoming ? Table::IncomingBooks : Table::OutgoingBooks)), 0);

        dialog->textField(u"bookNo"_s)->setText(u"  12/س  "_s);
        dialog->textField(u"subject"_s)->setText(u" طلب نقل "_s);
        if (!incoming) dialog->textField(u"signer"_s)->setText(u" المدير العام "_s);
        QCOMPARE(dialog->values().columns(), written);
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(page->rows().size() == 1 && !page->isLoading());
        const Row row = page->rows().first();
        QCOMPARE(row.text(u"bookNo"_s), u"12/س"_s);
        QCOMPARE(row.text(u"subject"_s), u"طلب نقل"_s);
        QVERIFY(row.isNull(u"bookDate"_s));
        QVERIFY(row.isNull(u"attachmentPath"_s));
        QVERIFY(!row.isNull(entityOf(incoming)) && row.text(entityOf(incoming)).isEmpty());
        QVERIFY(!row.isNull(u"notes"_s) && row.text(u"notes"_s).isEmpty());
        QCOMPARE(row.text(u"status"_s), u"جديد"_s);
        QVERIFY(!row.text(u"createdAt"_s).isEmpty());
        if (incoming) {
            QVERIFY(row.isNull(u"receivedDate"_s));
            QCOMPARE(row.text(u"priority"_s), u"اعتيادي"_s);
        } else {
            QCOMPARE(row.text(u"signer"_s), u"المدير العام"_s);
        }
        const Rows log = auditLog();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text(u"action"_s), u"إضافة"_s);
        QCOMPARE(log[0].text(u"details"_s), u"إضافة الكتاب رقم 12/س"_s);
        QCOMPARE(log[0].integer(u"entityId"_s), row.integer(u"id"_s));
    }

    // An incoming letter marked as awaiting a reply gets a due date proposed from its
    // priority and the office's days, counted from the day it was received; the clerk's own
    // date is kept; a due date before the letter's own date, or none, is refused; the due date
    // is saved with the letter, shown again when it is edited, and cleared with the switch.
    void aLetterAwaitingAReply()
    {
        await(db().settings().set({{u"replyDays.urgent"_s, u"1"_s}}, u"مهل الرد"_s));
        BooksPage *page = openRegister(true);
        BookFormDialog *dialog = openDialog(page);
        QTRY_VERIFY(!dialog->isReadingReplyDays());
        const auto day = [](int y, int m, int d) { return DateText::midnight(QDate(y, m, d)); };
        DateField *due = dialog->dateField(u"replyDue"_s);
        auto *marked = dialog->findChild<SwitchField *>();
        QVERIFY(marked && !marked->isChecked());
        QVERIFY(!due->isEnabled());
        dialog->textField(u"bookNo"_s)->setText(u"31"_s);
        dialog->textField(u"subject"_s)->setText(u"طلب رأي"_s);
        dialog->dateField(u"bookDate"_s)->setValue(day(2024, 5, 1));
        dialog->dateField(u"receivedDate"_s)->setValue(day(2024, 5, 10));
        dialog->choiceField(u"priority"_s)->setValue(u"عاجل"_s);

        marked->setFocus();
        QTest::keyClick(marked, Qt::Key_Space);
        QVERIFY(due->isEnabled());
        QCOMPARE(due->value(), day(2024, 5, 11)); // the office's one day for "عاجل"
        dialog->choiceField(u"priority"_s)->setValue(u"سري"_s);
        QCOMPARE(due->value(), day(2024, 5, 17)); // the usual seven for "سري"
        FieldForm::showField(due);
        AppHarness::shot(page, u"incoming-awaiting-reply"_s);
        due->setValue(day(2024, 6, 1)); // the clerk's own
        dialog->choiceField(u"priority"_s)->setValue(u"اعتيادي"_s);
        QCOMPARE(due->value(), day(2024, 6, 1));

        due->setValue(day(2024, 4, 30));
        dialog->saveButton()->click();
        QCOMPARE(due->errorText(), u"موعد الرد يسبق تاريخ الكتاب"_s);
        due->setValue(std::nullopt);
        dialog->saveButton()->click();
        QCOMPARE(due->errorText(), u"حدد موعد الرد"_s);
        QCOMPARE(await(db().count(Table::IncomingBooks)), 0);

        due->setValue(day(2024, 5, 20));
        QVERIFY(due->errorText().isEmpty());
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(page->rows().size() == 1 && !page->isLoading());
        QCOMPARE(page->rows().first().text(u"replyDue"_s), day(2024, 5, 20));
        QCOMPARE(auditLog().size(), 2); // the office's days, then the letter
        // Long past its due date and not answered: the card says how late.
        const int late = int(QDate(2024, 5, 20).daysTo(QDate::currentDate()));
        QCOMPARE(page->list()->cards()->card(0).pill, u"متأخر "_s + FollowUp::days(late));
        QCOMPARE(page->list()->cards()->card(0).pillTone, Card::Tone::Error);

        dialog = openDialog(page, 0);
        marked = dialog->findChild<SwitchField *>();
        QVERIFY(marked->isChecked());
        QCOMPARE(dialog->dateField(u"replyDue"_s)->value(), day(2024, 5, 20));
        QTest::keyClick(marked, Qt::Key_Space);
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page->rows().first().isNull(u"replyDue"_s));
        QCOMPARE(auditLog().size(), 3);
    }

    // A date typed into the letter's dialog is saved as the day it names; one that names no
    // day is refused on the field, never saved as the day before it.
    void aTypedDateIsSavedOrRefused()
    {
        BooksPage *page = openRegister(true);
        BookFormDialog *dialog = openDialog(page);
        dialog->textField(u"bookNo"_s)->setText(u"40"_s);
        dialog->textField(u"subject"_s)->setText(u"كتاب بتاريخ مكتوب"_s);
        DateField *date = dialog->dateField(u"bookDate"_s);
        date->edit()->setFocus();
        QTest::keyClicks(date->edit(), u"31/2/2024"_s);
        dialog->saveButton()->click();
        QCOMPARE(date->errorText(), u"تاريخ غير صحيح"_s);
        QCOMPARE(QApplication::focusWidget(), date->edit());
        QCOMPARE(await(db().count(Table::IncomingBooks)), 0);
        date->edit()->selectAll();
        QTest::keyClicks(date->edit(), u"29/2/2024"_s);
        QCOMPARE(date->errorText(), QString());
        // Enter after a typed day saves the letter, as in any field.
        QTest::keyClick(date->edit(), Qt::Key_Return);
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(page->rows().size() == 1 && !page->isLoading());
        QCOMPARE(page->rows().first().text(u"bookDate"_s), u"2024-02-29T00:00:00.000"_s);
    }

    // An outgoing letter recorded as the reply to an incoming one, chosen by what the clerk
    // types: the incoming letter is answered; each dialog shows the other letter a click away;
    // deleting the incoming letter asks first, keeps the reply and its dialog says so.
    void aReplyLinkedBothWays()
    {
        fillRegister(true, 300);
        const qint64 asked = addLetter(true, u"ك/77"_s, u"طلب تزويد بيانات الموظفين"_s,
            {{u"fromEntity"_s, u"وزارة المالية"_s}, {u"status"_s, u"قيد الإجراء"_s},
                {u"bookDate"_s, u"2024-05-01T00:00:00.000"_s}});
        BooksPage *page = openRegister(false);
        BookFormDialog *dialog = openDialog(page);
        ChoiceField *answers = dialog->choiceField(u"answers"_s);
        QCOMPARE(answers->value(), u"ليس رداً على كتاب وارد"_s);
        const QString option = u"ك/77 — طلب تزويد بيانات الموظفين"_s;
        QCOMPARE(offeredFor(answers, u"المالية"_s), QStringList {option}); // by party
        QCOMPARE(offeredFor(answers, u"تزويد"_s), QStringList {option}); // by subject
        // By number: the newest twenty at most, however many hold it.
        QCOMPARE(offeredFor(answers, u"77"_s).size(), 4); // ك/77, 277, 177, 77
        QCOMPARE(offeredFor(answers, u"1"_s).size(), 20);
        dialog->textField(u"bookNo"_s)->setText(u"ص/12"_s);
        dialog->textField(u"subject"_s)->setText(u"إجابة طلب البيانات"_s);
        // Typed and not chosen: the save says so instead of keeping no link unseen.
        QCOMPARE(offeredFor(answers, u"المالية"_s), QStringList {option});
        dialog->saveButton()->click();
        QCOMPARE(answers->errorText(), u"لم تختر مما كتبته شيئاً: اختر من القائمة أو امسح النص"_s);
        QCOMPARE(await(db().count(Table::OutgoingBooks)), 0);
        QCOMPARE(offeredFor(answers, u"المالية"_s), QStringList {option});
        QAbstractItemView *popup = answers->offers()->popup();
        QTRY_VERIFY(popup->isVisible());
        popup->setCurrentIndex(answers->offers()->completionModel()->index(0, 0));
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(answers->currentData().toLongLong(), asked);
        QCOMPARE(answers->value(), option);
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(!page->isLoading() && page->rows().size() == 1);
        QVERIFY(page->list()->cards()->card(0).subtitle.first().contains(
            u"رداً على الوارد رقم "_s + isolated(u"ك/77"_s)));
        QCOMPARE((*await(db().letters(true).get(asked))).text(u"status"_s), u"مكتمل"_s);
        const Rows log = auditLog();
        QCOMPARE(log.at(log.size() - 2).text(u"details"_s),
            u"تعديل الكتاب رقم %1: الحالة مكتمل، أُجيب بالكتاب الصادر رقم %2"_s.arg(
                isolated(u"ك/77"_s), isolated(u"ص/12"_s)));

        // The reply's dialog names what it answers, and opens it.
        dialog = openDialog(page, 0);
        QCOMPARE(dialog->choiceField(u"answers"_s)->value(), option);
        QPushButton *link = nullptr;
        QTRY_VERIFY((link = dialog->linkedLetters()->findChild<QPushButton *>(u"linkedLetter"_s))
            && link->isVisible());
        QVERIFY(link->text().startsWith(u"الكتاب الوارد رقم ك/77"_s));
        FieldForm::showField(link);
        AppHarness::shot(page, u"outgoing-reply"_s);
        link->click();
        BookFormDialog *answered = nullptr;
        QTRY_VERIFY((answered = [&]() -> BookFormDialog * {
            for (BookFormDialog *d : page->window()->findChildren<BookFormDialog *>())
                if (d != dialog) return d;
            return nullptr;
        }()));
        QCOMPARE(answered->textField(u"bookNo"_s)->text(), u"ك/77"_s);
        QPushButton *back = nullptr;
        QTRY_VERIFY((back = answered->linkedLetters()->findChild<QPushButton *>(u"linkedLetter"_s))
            && back->isVisible());
        QVERIFY(back->text().startsWith(u"الكتاب الصادر رقم ص/12"_s));
        AppHarness::shot(page, u"incoming-with-reply"_s);
        // The reply is open behind: a second dialog on it would save over the first's edits.
        back->click();
        QTRY_VERIFY(MessageBar::of(answered)->isShowing());
        QCOMPARE(page->window()->findChildren<BookFormDialog *>().size(), 2);
        answered->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_COMPARE(page->window()->findChildren<BookFormDialog *>().size(), 1);
        dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());

        // Deleting the answered letter says that its reply stays.
        BooksPage *register_ = openRegister(true);
        search(register_, u"ك/77"_s);
        register_->list()->trigger(0, u"delete"_s);
        QWidget *panel = nullptr;
        QTRY_VERIFY((panel = ModalOverlay::current(register_->window())));
        QLabel *note = nullptr;
        QTRY_VERIFY((note = panel->findChild<QLabel *>(u"deleteNote"_s)));
        QCOMPARE(note->text(),
            u"لهذا الكتاب ردود مسجلة (1)؛ تبقى الردود في سجل الصادر ويُزال ربطها به."_s);
        static_cast<QPushButton *>(overlayButton(panel, u"حذف"_s))->click();
        QTRY_VERIFY(!await(db().letters(true).get(asked)).has_value());
        QCOMPARE(await(db().count(Table::OutgoingBooks)), 1);

        page = openRegister(false);
        dialog = openDialog(page, 0);
        QLabel *dropped = nullptr;
        QTRY_VERIFY((dropped = dialog->findChild<QLabel *>(u"droppedLink"_s)));
        QCOMPARE(dropped->text(),
            u"حُذف الكتاب الوارد رقم %1 الذي كان هذا الكتاب رداً عليه، وسيُزال الربط عند الحفظ."_s.arg(
                isolated(u"ك/77"_s)));
        QCOMPARE(dialog->choiceField(u"answers"_s)->value(), u"ليس رداً على كتاب وارد"_s);
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_COMPARE(
            SideConnection(db().path()).value(u"SELECT COUNT(*) FROM reply_links"_s).toInt(), 0);
        QTRY_VERIFY(!page->isLoading());

        // Linked elsewhere while this register is on screen: its dialog opens on the letter
        // as it is now, not as it was listed.
        const qint64 other = addLetter(true, u"ك/90"_s, u"طلب آخر"_s);
        const qint64 reply = page->rows().first().integer(u"id"_s).value();
        await(db().letters(false).update(reply,
            Row {{u"bookNo"_s, u"ص/12"_s}, {u"subject"_s, u"إجابة طلب البيانات"_s}},
            {.answers = other}));
        dialog = openDialog(page, 0);
        QCOMPARE(dialog->choiceField(u"answers"_s)->value(), u"ك/90 — طلب آخر"_s);
        QVERIFY(!dialog->findChild<QLabel *>(u"droppedLink"_s));
    }

    void editingWritesEveryColumnWithFallbacks()
    {
        const qint64 id = addLetter(true, u"5"_s, u"قديم"_s,
            {{u"status"_s, QVariant()}, {u"priority"_s, QVariant()}, {u"fromEntity"_s, u"أ"_s},
                {u"bookDate"_s, u"2024-02-03T00:00:00.000"_s}, {u"notes"_s, u"ن"_s},
                {u"attachmentPath"_s, u"incoming/1_old.pdf"_s}});
        BooksPage *page = openRegister(true);
        BookFormDialog *dialog = openDialog(page, 0);
        QCOMPARE(dialog->findChild<QLabel *>(u"dialogTitle"_s)->text(), u"تعديل الكتاب"_s);
        QCOMPARE(dialog->choiceField(u"status"_s)->value(), u"جديد"_s);
        QCOMPARE(dialog->choiceField(u"priority"_s)->value(), u"اعتيادي"_s);
        QCOMPARE(dialog->fileButton()->text(), u"تم إرفاق: "_s + isolated(u"1_old.pdf"_s));
        AppHarness::shot(page, u"incoming-edit"_s);
        // Saved untouched: an update of every column and a "تعديل" record; createdAt stays.
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(!page->isLoading());
        const Row row = page->rows().first();
        QCOMPARE(row.integer(u"id"_s), id);
        QCOMPARE(row.text(u"status"_s), u"جديد"_s);
        QCOMPARE(row.text(u"priority"_s), u"اعتيادي"_s);
        QCOMPARE(row.text(u"fromEntity"_s), u"أ"_s);
        QCOMPARE(row.text(u"bookDate"_s), u"2024-02-03T00:00:00.000"_s);
        QCOMPARE(row.text(u"attachmentPath"_s), u"incoming/1_old.pdf"_s);
        QCOMPARE(row.text(u"createdAt"_s), u"2024"_s);
        const Rows log = auditLog();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text(u"action"_s), u"تعديل"_s);
        QCOMPARE(log[0].text(u"details"_s), u"تعديل الكتاب رقم 5"_s);

        // An outgoing letter with a NULL status starts on, and saves, "جديد".
        addLetter(false, u"6"_s, u"ص"_s, {{u"status"_s, QVariant()}});
        BooksPage *outgoing = openRegister(false);
        BookFormDialog *other = openDialog(outgoing, 0);
        QCOMPARE(other->choiceField(u"status"_s)->value(), u"جديد"_s);
        other->choiceField(u"status"_s)->setValue(u"مؤرشف"_s);
        other->saveButton()->click();
        QTRY_VERIFY(!outgoing->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(!outgoing->isLoading());
        QCOMPARE(outgoing->rows().first().text(u"status"_s), u"مؤرشف"_s);
    }

    // A scan with a long name (a scanner's, or a clerk's whole sentence) is named shortened on
    // its button, whole in the tooltip, and the dialog keeps to its width.
    void aLongFileNameKeepsTheDialogsWidth()
    {
        const QString name = QString(u"كتاب وزارة التربية بشأن "_s).repeated(5) + u".pdf"_s;
        const QString source = QDir(AppHarness::home().path()).filePath(name);
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4 long");
        }
        picker.answers = {source};
        BooksPage *page = openRegister(true);
        BookFormDialog *dialog = openDialog(page);
        dialog->fileButton()->click();
        QTRY_VERIFY(dialog->attachmentPath().has_value());
        QCOMPARE(dialog->fileButton()->toolTip(), name);
        QVERIFY(dialog->fileButton()->text().endsWith(u"….pdf"_s + QChar(0x2069)));
        auto *scroll = dialog->findChild<QScrollArea *>();
        QTRY_VERIFY(dialog->fileButton()->width() <= scroll->viewport()->width());
        QVERIFY(dialog->textField(u"subject"_s)->width() <= scroll->viewport()->width());
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    }

    void attachmentsAreCopiedAndReplaced()
    {
        QStringList sources;
        for (const QString &name : {u"كتاب أ.pdf"_s, u"كتاب ب.pdf"_s}) {
            sources.append(QDir(AppHarness::home().path()).filePath(name));
            QFile f(sources.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4 " + name.toUtf8());
        }
        picker.answers = sources;
        BooksPage *page = openRegister(false);
        BookFormDialog *dialog = openDialog(page);
        dialog->fileButton()->click();
        QTRY_VERIFY(dialog->attachmentPath().has_value());
        const QString first = *dialog->attachmentPath();
        QVERIFY(first.startsWith(u"outgoing/"_s));
        QVERIFY(dialog->fileButton()->text().startsWith(u"تم إرفاق: "_s));
        dialog->fileButton()->click();
        QTRY_VERIFY(*dialog->attachmentPath() != first);
        // The name the clerk knows, without the archive's time before it, in its own order
        // inside the Arabic text.
        QCOMPARE(dialog->fileButton()->text(), u"تم إرفاق: "_s + isolated(u"كتاب ب.pdf"_s));
        // The first copy stays in the archive folder.
        QVERIFY(QFile::exists(*AppFiles::resolve(first)));
        // Cancelling the picker keeps the attachment.
        const QString second = *dialog->attachmentPath();
        dialog->fileButton()->click();
        QTest::qWait(0);
        QCOMPARE(*dialog->attachmentPath(), second);

        // Closing without saving (asked first, as something was attached) writes and reloads
        // nothing.
        QSignalSpy loads(page, &RecordListPage::loadingChanged);
        dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
        pressInPanel(page->window(), u"تجاهل التغييرات"_s);
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QCOMPARE(await(db().count(Table::OutgoingBooks)), 0);
        QVERIFY(loads.isEmpty());
    }

    // The same scan attached to a second letter is asked about first, naming the letter that
    // has it, which opens from the question; "إلغاء" leaves no copy behind, "إرفاق على أي حال"
    // attaches it.
    void aFileAttachedTwiceIsAskedAbout()
    {
        BookFormDialog::openFromLinks();
        AppHarness::login(*await(db().activeUserById(1)));
        const QString source = QDir(AppHarness::home().path()).filePath(u"مسح.pdf"_s);
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4 the same scan");
        }
        picker.answers = {source, source, source};
        BooksPage *page = openRegister(true);
        BookFormDialog *dialog = openDialog(page);
        dialog->textField(u"bookNo"_s)->setText(u"77"_s);
        dialog->dateField(u"bookDate"_s)->setValue(DateText::midnight(QDate(2024, 5, 1)));
        dialog->textField(u"subject"_s)->setText(u"كتاب وصل بالبريد"_s);
        dialog->fileButton()->click();
        QTRY_VERIFY(dialog->attachmentPath().has_value());
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());

        dialog = openDialog(page);
        dialog->fileButton()->click();
        DialogCard *question = nullptr;
        QTRY_VERIFY((question = page->window()->findChild<DialogCard *>(u"attachedTwice"_s)));
        QCOMPARE(question->findChild<QLabel *>(u"attachedTwiceText"_s)->text(),
            u"هذا الملف مرفق مسبقاً بـ: الكتاب الوارد رقم "_s + isolated(u"77"_s) + u" ("_s
                + isolated(u"2024-05-01"_s) + u")"_s);
        // The letter that has it opens over the question, which waits.
        question->findChild<QPushButton *>(u"openHolder"_s)->click();
        BookFormDialog *holder = nullptr;
        QTRY_VERIFY((holder = [&]() -> BookFormDialog * {
            for (auto *open : page->window()->findChildren<BookFormDialog *>())
                if (open != dialog) return open;
            return nullptr;
        }()));
        QCOMPARE(holder->textField(u"bookNo"_s)->text(), u"77"_s);
        holder->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_COMPARE(page->window()->findChildren<BookFormDialog *>().size(), 1);

        const QDir folder(QDir(AppFiles::root()).filePath(u"incoming"_s));
        QCOMPARE(folder.entryList(QDir::Files).size(), 2); // the new copy, until answered
        buttonOf(question, u"إلغاء"_s)->click();
        QTRY_VERIFY(!page->window()->findChild<DialogCard *>(u"attachedTwice"_s));
        QTRY_COMPARE(folder.entryList(QDir::Files).size(), 1);
        QVERIFY(!dialog->attachmentPath().has_value());

        dialog->fileButton()->click();
        QTRY_VERIFY((question = page->window()->findChild<DialogCard *>(u"attachedTwice"_s)));
        AppHarness::shot(page->window(), u"attached-twice"_s);
        buttonOf(question, u"إرفاق على أي حال"_s)->click();
        QTRY_VERIFY(dialog->attachmentPath().has_value());
        QCOMPARE(folder.entryList(QDir::Files).size(), 2);
    }

    // A replaced attachment stays with the letter among its earlier versions, with who replaced
    // it; restoring one saves it as the attachment at once and keeps the other in its place.
    void earlierAttachmentsAreListedAndRestored()
    {
        AppHarness::login(*await(db().activeUserById(1)));
        QStringList sources;
        for (const QString &name : {u"المسودة.pdf"_s, u"النسخة الموقعة.pdf"_s}) {
            sources.append(QDir(AppHarness::home().path()).filePath(name));
            QFile f(sources.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4 " + name.toUtf8());
        }
        picker.answers = sources;
        BooksPage *page = openRegister(false);
        BookFormDialog *dialog = openDialog(page);
        dialog->textField(u"bookNo"_s)->setText(u"12"_s);
        dialog->textField(u"subject"_s)->setText(u"كتاب بنسختين"_s);
        dialog->fileButton()->click();
        QTRY_VERIFY(dialog->attachmentPath().has_value());
        const QString draft = *dialog->attachmentPath();
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(!page->isLoading());

        dialog = openDialog(page, 0);
        QVERIFY(!dialog->versions()->isVisible());
        dialog->fileButton()->click();
        QTRY_VERIFY(*dialog->attachmentPath() != draft);
        const QString signedCopy = *dialog->attachmentPath();
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(!page->isLoading());

        dialog = openDialog(page, 0);
        QTRY_VERIFY(dialog->versions()->isVisible());
        QList<QWidget *> rows = dialog->versions()->findChildren<QWidget *>(u"attachmentVersion"_s);
        QCOMPARE(rows.size(), 1);
        const QString about = rows.first()->findChild<QLabel *>()->text();
        QVERIFY2(about.startsWith(isolated(u"المسودة.pdf"_s)), qPrintable(about));
        QVERIFY2(about.contains(u"مدير النظام"_s), qPrintable(about));
        dialog->findChild<QScrollArea *>()->ensureWidgetVisible(dialog->versions());
        AppHarness::shot(page->window(), u"attachment-versions"_s);

        rows.first()->findChild<QPushButton *>(u"restoreVersion"_s)->click();
        QTRY_COMPARE(dialog->fileButton()->text(), u"تم إرفاق: "_s + isolated(u"المسودة.pdf"_s));
        QCOMPARE(
            await(db().letters(false).get(*dialog->savedId()))->text(u"attachmentPath"_s), draft);
        QTRY_COMPARE(dialog->versions()
                         ->findChildren<QWidget *>(u"attachmentVersion"_s)
                         .first()
                         ->findChild<QLabel *>()
                         ->text()
                         .startsWith(isolated(u"النسخة الموقعة.pdf"_s)),
            true);
        // The keyboard stays in the dialog, on the attach button.
        QCOMPARE(QApplication::focusWidget(), dialog->fileButton());
        // Nothing is left unsaved by the restore: the dialog closes without asking, and the
        // register shows the letter as it now is.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(!page->isLoading() && page->rows().first().text(u"attachmentPath"_s) == draft);
        QVERIFY(QFile::exists(*AppFiles::resolve(signedCopy)));

        // An earlier file gone from the archive folder is said, and never put back.
        QVERIFY(QFile::remove(*AppFiles::resolve(signedCopy)));
        dialog = openDialog(page, 0);
        QWidget *gone = nullptr;
        QTRY_VERIFY((gone = dialog->versions()->findChild<QWidget *>(u"attachmentVersion"_s)));
        QVERIFY(gone->findChild<QLabel *>()->text().endsWith(u"الملف غير موجود في الأرشيف"_s));
        QVERIFY(!gone->findChild<QPushButton *>(u"restoreVersion"_s)->isEnabled());
        QVERIFY(!gone->findChild<QPushButton *>(u"openVersion"_s)->isEnabled());
    }

    // A file that cannot be copied into the archive (a full disk) is said, and the letter is
    // not saved as if it were attached.
    void aFailedAttachmentIsSaid()
    {
        if (!SmallVolume::available()) QSKIP("mounting a small file system needs root");
        const QString source = QDir(AppHarness::home().path()).filePath(u"مسح كبير.pdf"_s);
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1 << 20, 'x'));
        }
        SmallVolume full(QDir(AppFiles::root()).filePath(u"incoming"_s), 64 * 1024);
        QVERIFY(full.isMounted());
        picker.answers = {source};
        BooksPage *page = openRegister(true);
        BookFormDialog *dialog = openDialog(page);
        dialog->textField(u"bookNo"_s)->setText(u"77"_s);
        dialog->textField(u"subject"_s)->setText(u"كتاب بمرفق لم يُحفظ"_s);
        dialog->fileButton()->click();
        MessageBar *bar = MessageBar::of(page);
        QTRY_VERIFY(bar->isShowing());
        QCOMPARE(bar->showing()->text,
            u"تعذر إرفاق الملف: "_s + AppError::reason(AppError::Kind::DiskFull));
        QVERIFY(!dialog->attachmentPath().has_value());
        QCOMPARE(dialog->fileButton()->text(), u"إرفاق ملف الكتاب"_s);
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QVERIFY(await(db().all(Table::IncomingBooks, u"id"_s, AppDatabase::SortOrder::Ascending))
                    .first()
                    .isNull(u"attachmentPath"_s));
    }

    // A stray Escape or click beside a dialog holding typed or attached data asks first, with
    // the keyboard on "متابعة التحرير"; a dialog closed without saving takes its copied file
    // out of the archive again. The keyboard comes back to the attach button after the picker.
    void aSlipLosesNothing()
    {
        const QString source = QDir(AppHarness::home().path()).filePath(u"مسح.pdf"_s);
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4 scan");
        }
        BooksPage *page = openRegister(true);
        BookFormDialog *dialog = openDialog(page);
        QWidget *window = page->window();
        // Nothing typed: Escape closes at once.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<BookFormDialog *>());

        dialog = openDialog(page);
        dialog->textField(u"subject"_s)->setText(u"كتاب لن يضيع"_s);
        picker.answers = {source};
        dialog->fileButton()->setFocus();
        QTest::keyClick(dialog->fileButton(), Qt::Key_Return);
        QTRY_VERIFY(dialog->attachmentPath().has_value());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog->fileButton()));
        const QString copied = *AppFiles::resolve(dialog->attachmentPath());
        QVERIFY(QFile::exists(copied));

        const auto asked = [window]() -> QWidget * {
            ModalOverlay *top = ModalOverlay::current(window);
            return top && top->panel()->objectName() == u"confirmDiscard"_s ? top->panel()
                                                                            : nullptr;
        };
        // Escape, a click beside the dialog, "إلغاء": each asks, and "متابعة التحرير" keeps it
        // all.
        enum class Way { Escape, ClickBeside, CancelButton };
        for (const Way way : {Way::Escape, Way::ClickBeside, Way::CancelButton}) {
            if (way == Way::ClickBeside) {
                ModalOverlay *overlay = ModalOverlay::current(window);
                QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
            } else if (way == Way::CancelButton) {
                auto *cancel = dialog->findChild<QPushButton *>(u"cancelButton"_s);
                QTest::mouseClick(cancel, Qt::LeftButton);
            } else {
                QTest::keyClick(dialog->textField(u"subject"_s)->multiLineEdit(), Qt::Key_Escape);
            }
            QTRY_VERIFY(asked());
            QCOMPARE(qobject_cast<QPushButton *>(QApplication::focusWidget())->text(),
                u"متابعة التحرير"_s);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(!asked());
            QVERIFY(window->findChild<BookFormDialog *>());
            QCOMPARE(dialog->textField(u"subject"_s)->text(), u"كتاب لن يضيع"_s);
        }
        // "تجاهل التغييرات" closes it; nothing was registered and the copy is gone.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(asked());
        pressInPanel(window, u"تجاهل التغييرات"_s);
        QTRY_VERIFY(!window->findChild<BookFormDialog *>());
        QCOMPARE(await(db().count(Table::IncomingBooks)), 0);
        QTRY_VERIFY(!QFile::exists(copied));
    }

    // In a low window the fields scroll and the buttons stay clear of them; the wheel scrolls
    // the form and never changes a drop-down; Enter in the subject does not break its line.
    void dialogInALowWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1000 × 634") << QSize(1000, 634);
        QTest::newRow("480 × 400") << QSize(480, 400);
    }
    void dialogInALowWindow()
    {
        QFETCH(QSize, window);
        auto *page = new BooksPage(true);
        AppHarness::window(page, window.width(), window.height());
        QTRY_VERIFY(!page->isLoading());
        BookFormDialog *dialog = openDialog(page);
        QTRY_VERIFY(dialog->isVisible());
        auto *scroll = dialog->findChild<QScrollArea *>();
        QPushButton *save = dialog->saveButton();
        const QRect fields(scroll->mapTo(dialog, QPoint()), scroll->size());
        const QRect button(save->mapTo(dialog, QPoint()), save->size());
        QVERIFY2(button.top() >= fields.bottom(),
            qPrintable(u"button at %1, fields end at %2"_s.arg(button.top()).arg(fields.bottom())));
        QVERIFY(dialog->geometry().bottom() <= page->window()->height());
        QVERIFY(dialog->geometry().right() <= page->window()->width());
        // The fields fit the dialog's width: nothing is cut at its side.
        QTRY_VERIFY(dialog->textField(u"bookNo"_s)->width() <= scroll->viewport()->width());
        AppHarness::shot(page, u"incoming-new-%1x%2"_s.arg(window.width()).arg(window.height()));

        // Tab brings each field into view whole, the two- and three-line ones included.
        dialog->textField(u"bookNo"_s)->edit()->setFocus();
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            QWidget *row = focus;
            while (row && row->parentWidget() != scroll->widget())
                row = row->parentWidget();
            if (!row || row->height() > scroll->viewport()->height()) continue; // a button
            const QRect shown(row->mapTo(scroll->viewport(), QPoint()), row->size());
            QVERIFY2(scroll->viewport()->rect().contains(shown),
                qPrintable(u"Tab %1: %2 shown at %3..%4 of %5"_s.arg(i)
                               .arg(QString::fromLatin1(focus->metaObject()->className()))
                               .arg(shown.top())
                               .arg(shown.bottom())
                               .arg(scroll->viewport()->height())));
        }

        // The calendar icon hands the keyboard to its field, which has it after the picker.
        DateField *date = dialog->dateField(u"bookDate"_s);
        date->findChild<QToolButton *>()->click();
        QWidget *datePicker = nullptr;
        QTRY_VERIFY((datePicker = page->window()->findChild<QWidget *>(u"datePicker"_s)));
        for (QPushButton *cancel : datePicker->findChildren<QPushButton *>())
            if (cancel->text() == u"إلغاء"_s) cancel->click();
        QTRY_VERIFY(!page->window()->findChild<QWidget *>(u"datePicker"_s));
        QTRY_VERIFY(date->isAncestorOf(QApplication::focusWidget()));

        ChoiceField *priority = dialog->choiceField(u"priority"_s);
        const QPoint centre = priority->combo()->rect().center();
        QWheelEvent wheel(QPointF(centre), QPointF(priority->combo()->mapToGlobal(centre)),
            QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(priority->combo(), &wheel);
        QCOMPARE(priority->value(), u"اعتيادي"_s);
        // Nor does a wheel turned over a field take the keyboard, after which the next letter
        // typed would choose a value: Qt hands the focus to a widget under a turning wheel when
        // its policy is WheelFocus (a drop-down's own), which no field of the dialog keeps.
        for (const QWidget *child : dialog->findChildren<QWidget *>())
            QVERIFY2(child->focusPolicy() != Qt::WheelFocus,
                qPrintable(QString::fromLatin1(child->metaObject()->className()) + u' '
                    + child->parentWidget()->objectName()));

        TextField *subject = dialog->textField(u"subject"_s);
        subject->multiLineEdit()->setFocus();
        QTest::keyClicks(subject->multiLineEdit(), u"abc"_s);
        QTest::keyClick(subject->multiLineEdit(), Qt::Key_Return);
        QCOMPARE(subject->text(), u"abc"_s);
        // Enter went on to the dialog, which saved: the number is still missing, and the
        // keyboard is taken to it, scrolled into view.
        TextField *number = dialog->textField(u"bookNo"_s);
        QCOMPARE(number->errorText(), u"مطلوب"_s);
        QCOMPARE(QApplication::focusWidget(), number->edit());
        QTRY_VERIFY(scroll->viewport()->rect().contains(
            QRect(number->mapTo(scroll->viewport(), QPoint()), number->size())));
        // Typed, the number is no longer marked missing.
        QTest::keyClicks(number->edit(), u"12"_s);
        QCOMPARE(number->errorText(), QString());
    }

    // A letter and its audit record are one change: when the record cannot be written, the
    // letter is not registered either, the dialog stays open with everything typed, and the
    // next save registers it once, with one record.
    void aChangeWhoseAuditFailsLeavesNothing()
    {
        BooksPage *page = openRegister(true);
        BookFormDialog *dialog = openDialog(page);
        dialog->textField(u"bookNo"_s)->setText(u"77"_s);
        dialog->textField(u"subject"_s)->setText(u"تجربة"_s);
        {
            SideConnection side(db().path());
            QCOMPARE(side.exec(u"CREATE TRIGGER refuse BEFORE INSERT ON audit_log "
                               "BEGIN SELECT RAISE(ABORT, 'audit refused'); END"_s),
                QString());
        }
        dialog->saveButton()->click();
        QTRY_VERIFY(MessageBar::of(dialog)->isShowing());
        QCOMPARE(MessageBar::of(dialog)->showing()->text,
            u"تعذر الحفظ: "_s + AppError::reason(AppError::Kind::Refused));
        QTRY_VERIFY(dialog->saveButton()->isEnabled());
        QVERIFY(page->window()->findChild<BookFormDialog *>());
        QCOMPARE(await(db().count(Table::IncomingBooks)), 0);
        QCOMPARE(auditLog().size(), 0);

        {
            SideConnection side(db().path());
            QCOMPARE(side.exec(u"DROP TRIGGER refuse"_s), QString());
        }
        dialog->textField(u"subject"_s)->setText(u"تجربة معدلة"_s);
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(await(db().count(Table::IncomingBooks)), 1);
        QCOMPARE(page->rows().first().text(u"subject"_s), u"تجربة معدلة"_s);
        const Rows log = auditLog();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text(u"action"_s), u"إضافة"_s);
        QCOMPARE(log[0].text(u"details"_s), u"إضافة الكتاب رقم 77"_s);
    }

    // Another PC changed the letter while it was open: the refusal leaves "حفظ" in sight and
    // the keyboard on it. Closed or saved, the dialog gives the keyboard back to the card it
    // was opened from, not to the first one.
    void aRefusedEditKeepsTheClerksPlace()
    {
        for (int i = 1; i <= 4; ++i)
            addLetter(true, QString::number(i), u"موضوع %1"_s.arg(i));
        BooksPage *page = openRegister(true);
        CardListView *list = page->list();
        const QString third = page->rows().at(2).text(u"bookNo"_s);
        const auto editThird = [&] {
            QTest::mouseClick(
                list->viewport(), Qt::LeftButton, {}, list->actionRect(2, u"edit"_s).center());
            BookFormDialog *dialog = nullptr;
            if (!QTest::qWaitFor(
                    [&] { return (dialog = page->window()->findChild<BookFormDialog *>()); }))
                qFatal("the letter dialog never opened");
            return dialog;
        };
        BookFormDialog *dialog = editThird();
        QCOMPARE(dialog->textField(u"bookNo"_s)->text(), third);
        {
            SideConnection side(db().path());
            QCOMPARE(
                side.exec(u"UPDATE incoming_books SET subject = 'من جهاز آخر' WHERE bookNo = ?"_s,
                    {third}),
                QString());
        }
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        MessageBar *bar = MessageBar::of(dialog);
        QTRY_VERIFY(bar->isShowing());
        QCOMPARE(
            bar->showing()->text, u"تعذر الحفظ: "_s + AppError::reason(AppError::Kind::Conflict));
        QTRY_VERIFY(dialog->saveButton()->isEnabled());
        QCOMPARE(QApplication::focusWidget(), dialog->saveButton());
        for (auto *button : dialog->findChildren<QPushButton *>()) {
            if (!button->isVisible()) continue;
            const QRect at(button->mapTo(page->window(), QPoint()), button->size());
            QVERIFY2(!bar->geometry().intersects(at), qPrintable(button->text()));
        }
        AppHarness::shot(page, u"incoming-edit-refused"_s);
        bar->dismiss();

        QTest::mouseClick(buttonOf(dialog, u"إلغاء"_s), Qt::LeftButton);
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(list->currentIndex().row(), 2);

        // Opened again and saved: the cards are read again, the keyboard stays on this one.
        dialog = editThird();
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->rows().at(2).text(u"subject"_s), u"من جهاز آخر"_s);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(list->currentIndex().row(), 2);
    }
};

QTEST_MAIN(BooksTest)
#include "tst_books.moc"
