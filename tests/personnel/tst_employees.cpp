/*
 * Drives the employee list and the employee form as a user would and checks the result on the
 * screen, in the employees table and in the audit log. Rows are put in through addEmployee() or a
 * SideConnection, a page is shown by AppHarness::window, and its buttons, fields and card actions
 * are then worked from code. Pages load and save asynchronously, so the tests wait with QTRY_
 * checks before they read a result. Tests that open a form also follow the Navigator, whose top
 * page tells whether the form has closed.
 */
#include "app_harness.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "core/form_section.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/navigator.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/date_text.h"
#include "data/employee_store.h"
#include "personnel/employee_avatar.h"
#include "personnel/employee_fields.h"
#include "personnel/employee_form_page.h"
#include "personnel/employees_page.h"
#include "side_connection.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

AppDatabase &db()
{
    return AppDatabase::instance();
}

// Inserts straight into the table, past the form, and gives back the new employee's id. The two
// time stamps are filled in when the caller leaves them out; a caller that needs a certain
// createdAt passes its own. No audit entry comes from this, which the log counts in the tests
// below rely on.
qint64 addEmployee(Row row)
{
    if (!row.contains(u"createdAt"_s)) row.set(u"createdAt"_s, u"2024-01-01T00:00:00.000"_s);
    if (!row.contains(u"updatedAt"_s)) row.set(u"updatedAt"_s, u"2024-01-01T00:00:00.000"_s);
    return await(db().insert(Table::Employees, row));
}

// The result is dereferenced unchecked, so the id must belong to an employee that exists.
Row employeeRow(qint64 id)
{
    return *await(db().employees().get(id));
}

// Compares the whole text and passes over hidden buttons, so a button of the same name on a page
// not shown is not picked. Returns null when nothing matches.
QPushButton *button(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

} // namespace

class EmployeesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppHarness::start(); }
    // Qt Test calls this before each test and before each row of a data-driven one, so the exact
    // counts below start from a fresh state and not from what an earlier test left.
    void init() { AppHarness::reset(); }

    // ---- list ----------------------------------------------------------------------------

    // A blank is as missing as NULL: the form stores a field left empty as empty text, and a
    // line of bare separators reads as broken.
    void subtitleFallsBackWhenMissing_data()
    {
        // The inputs are QVariant because a QString column could not carry a database NULL through
        // as something other than empty text.
        QTest::addColumn<QVariant>("jobTitle");
        QTest::addColumn<QVariant>("employeeNo");
        QTest::addColumn<QVariant>("grade");
        QTest::addColumn<QVariant>("stage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all present")
            << QVariant(u"محاسب"_s) << QVariant(u"E-7"_s) << QVariant(u"5"_s) << QVariant(u"2"_s)
            << u"محاسب • E-7 • الدرجة 5 / المرحلة 2"_s;
        QTest::newRow("all null") << QVariant() << QVariant() << QVariant() << QVariant()
                                  << u"بدون عنوان وظيفي • بدون رقم وظيفي • الدرجة — / المرحلة —"_s;
        // Mixes the two kinds of blank with one real value: an empty title, a grade of two spaces
        // and an empty stage fall back, while E-8 stays in its place between the separators.
        QTest::newRow("blank texts")
            << QVariant(u""_s) << QVariant(u"E-8"_s) << QVariant(u"  "_s) << QVariant(u""_s)
            << u"بدون عنوان وظيفي • E-8 • الدرجة — / المرحلة —"_s;
    }
    // The row goes through the database and back before the subtitle is made, so the missing
    // values are in the form in which the store returns them.
    void subtitleFallsBackWhenMissing()
    {
        QFETCH(QVariant, jobTitle);
        QFETCH(QVariant, employeeNo);
        QFETCH(QVariant, grade);
        QFETCH(QVariant, stage);
        QFETCH(QString, expected);
        const qint64 id = addEmployee(Row {{u"fullName"_s, u"أحمد"_s}, {u"jobTitle"_s, jobTitle},
            {u"employeeNo"_s, employeeNo}, {u"grade"_s, grade}, {u"stage"_s, stage}});
        QCOMPARE(EmployeesPage::subtitleOf(employeeRow(id)), expected);
    }

    // The initial is taken after leading spaces are dropped, so "  زينب علي" gives "ز". A name of
    // spaces and a name that is absent both end in the same letter, "م".
    void badgeInitial_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("name") << std::optional<QString>(u"  زينب علي"_s) << u"ز"_s;
        QTest::newRow("blank") << std::optional<QString>(u"   "_s) << u"م"_s;
        QTest::newRow("missing") << std::optional<QString>() << u"م"_s;
    }
    void badgeInitial()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, initial);
        QCOMPARE(EmployeeAvatar::initialOf(name), initial);
    }

    void listLoadsNewestFirstSearchesAndLimits()
    {
        // 510 employees in one statement's worth of inserts.
        QStringList values;
        // Number 42, for example, becomes "موظف 42" with staff number E-42 and card number 1942.
        // The time stamps are the same for all, so the times alone cannot decide the order of the
        // list.
        for (int i = 1; i <= 510; ++i)
            values.append(u"('موظف %1', 'E-%1', '19%1', '2024', '2024')"_s.arg(i));
        SideConnection(db().path())
            .exec(
                u"INSERT INTO employees (fullName, employeeNo, nationalCardNo, createdAt, updatedAt) VALUES "_s
                + values.join(u','));
        auto *page = new EmployeesPage;
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
        // The list stops at 500 of the 510, newest first: it runs from 510 down to 11, and the ten
        // oldest are left out.
        QCOMPARE(page->rows().size(), 500);
        QCOMPARE(page->rows().first().text(u"fullName"_s), u"موظف 510"_s);
        QCOMPARE(page->rows().last().text(u"fullName"_s), u"موظف 11"_s);
        QCOMPARE(page->list()->model()->rowCount(), 500);

        // Typing alone does not search; Enter does, and every load shows the indicator.
        QSignalSpy loading(page, &RecordListPage::loadingChanged);
        page->searchField()->edit()->setText(u"E-42"_s);
        QVERIFY(loading.isEmpty()); // a search would have begun on the spot
        QCOMPARE(page->rows().size(), 500);
        QTest::keyClick(page->searchField()->edit(), Qt::Key_Return);
        QTRY_VERIFY(!page->isLoading());
        // The spy was attached after the first load had ended, so these two signals belong to the
        // search alone: one as it starts and one as it ends.
        QCOMPARE(loading.size(), 2);
        QCOMPARE(loading.at(0).at(0).toBool(), true);
        QCOMPARE(loading.at(1).at(0).toBool(), false);
        QStringList names;
        for (const Row &r : page->rows())
            names.append(r.text(u"fullName"_s));
        // E-42 is matched as part of the staff number, which gives 420 to 429 and 42 itself,
        // eleven in all. E-142 is not among them, because the text has to follow the "E-"
        // directly.
        QCOMPARE(names,
            (QStringList {u"موظف 429"_s, u"موظف 428"_s, u"موظف 427"_s, u"موظف 426"_s, u"موظف 425"_s,
                u"موظف 424"_s, u"موظف 423"_s, u"موظف 422"_s, u"موظف 421"_s, u"موظف 420"_s,
                u"موظف 42"_s}));

        // Part of a national card number finds the employee too.
        page->searchField()->edit()->setText(u"19507"_s);
        // This search is started with the button instead of Enter. The card number is 19 followed
        // by the employee's number, so 19507 belongs to employee 507 alone.
        page->searchField()->findChild<QToolButton *>(u"searchButton"_s)->click();
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->rows().size(), 1);

        // Spaces alone list everyone; a miss shows the empty text.
        page->searchField()->edit()->setText(u"   "_s);
        QTest::keyClick(page->searchField()->edit(), Qt::Key_Return);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->rows().size(), 500);
        // Pasted into the SQL as it is, this text would make the condition true for all rows. An
        // empty list shows that it was looked for as plain text.
        page->searchField()->edit()->setText(u"' OR 1=1 --"_s);
        QTest::keyClick(page->searchField()->edit(), Qt::Key_Return);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page->rows().isEmpty());
        QVERIFY(findVisible<QLabel>(page, u"emptyText"_s));
        QCOMPARE(await(db().count(Table::Employees)), 510);
    }

    // Puts up to four employees in the list, with a real photo, a missing one, a path leading out
    // of the archive and, where links can be made, a link leading out. The first alone may show a
    // picture.
    void photoBadgesFallBackWhenTheFileIsGone()
    {
        QDir(AppFiles::root()).mkpath(u"photos"_s);
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(AppHarness::archiveFile(u"photos/1_a.png"_s)));
        // A path that climbs out of the archive folder, to a real picture: never read.
        QVERIFY(image.save(QDir(AppFiles::root()).filePath(u"../outside.png"_s)));
        addEmployee(Row {{u"fullName"_s, u"صاحب صورة"_s}, {u"photoPath"_s, u"photos/1_a.png"_s}});
        addEmployee(
            Row {{u"fullName"_s, u"صورة محذوفة"_s}, {u"photoPath"_s, u"photos/2_gone.png"_s}});
        addEmployee(Row {
            {u"fullName"_s, u"صورة خارجية"_s}, {u"photoPath"_s, u"photos/../../outside.png"_s}});
        // Nor through a link placed in the archive.
        const bool linked = QFile::link(QDir(AppFiles::root()).filePath(u"../outside.png"_s),
            AppHarness::archiveFile(u"photos/3_link.png"_s));
        if (linked)
            addEmployee(Row {{u"fullName"_s, u"رابط"_s}, {u"photoPath"_s, u"photos/3_link.png"_s}});
        // The list is newest first, so the rows run against the order of the inserts. With the
        // link they are link 0, outside 1, missing 2 and real photo 3; without it the other three
        // each move up by one. The checks below count from this value to hold in both cases.
        const int first = linked ? 1 : 0; // the row of "صورة خارجية"
        auto *page = new EmployeesPage;
        CardListModel *model = page->list()->cards();
        // Drawing a card asks for its photo; the answer comes back off the UI thread, for the
        // missing file too. Listened to before anything is drawn.
        QSignalSpy answered(model, &QAbstractItemModel::dataChanged);
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
        // The path that climbs out is already dropped when the card is made, so there is nothing
        // to load for it and no answer is expected later.
        QVERIFY(model->card(first).photoPath.isEmpty());
        // Reading this role is also what asks for the photo. The first read can therefore be null
        // even for a good file, and the image is there on a read after dataChanged.
        const auto photo = [&](int row) {
            return model->data(model->index(row), CardListModel::PhotoRole).value<QImage>();
        };
        QVERIFY(photo(first).isNull());
        // Asks for each row by hand, so the test does not depend on which cards fitted in the
        // window and were drawn.
        for (int row = 0; row < model->rowCount(); ++row)
            photo(row);
        // Looks at the first index of each change alone, so a signal that covered several rows
        // would count for the topmost.
        const auto answeredRow = [&](int row) {
            for (const QList<QVariant> &change : answered)
                if (change.at(0).toModelIndex().row() == row) return true;
            return false;
        };
        // Waits for the missing file and the link as well as the real photo. Without that, a null
        // image further down could just mean that the answer had not come yet.
        QTRY_VERIFY(
            answeredRow(first + 1) && answeredRow(first + 2) && (!linked || answeredRow(0)));
        QVERIFY(!answeredRow(first));
        QVERIFY(!photo(first + 2).isNull());
        QVERIFY(photo(first + 1).isNull());
        if (linked) QVERIFY(photo(0).isNull());
        QCOMPARE(model->card(first + 1).initial, u"ص"_s);
        AppHarness::shot(page, u"employees-list"_s);
    }

    // Answers the question twice on the same employee, first with cancel and then with delete, so
    // the second round also shows that the card still works after a refusal.
    void deleteAsksFirstAndKeepsDocuments()
    {
        const qint64 id = addEmployee(Row {{u"fullName"_s, u"سعاد كريم"_s}});
        await(db().insert(Table::Documents,
            Row {{u"employeeId"_s, id}, {u"category"_s, u"أمر تعيين"_s}, {u"title"_s, u"أمر"_s},
                {u"createdAt"_s, u"2024"_s}}));
        auto *page = new EmployeesPage;
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());

        for (const QString &answer : {u"إلغاء"_s, u"حذف"_s}) {
            page->list()->trigger(0, u"delete"_s);
            QWidget *panel = nullptr;
            // The panel is assigned inside the condition because the dialog may come up later; the
            // check is repeated until there is a panel, and the pointer from that round is the one
            // used below.
            QTRY_VERIFY(ModalOverlay::current(page->window())
                && (panel = ModalOverlay::current(page->window())->panel()));
            bool asked = false;
            for (QLabel *l : panel->findChildren<QLabel *>())
                asked
                    |= l->text() == u"هل تريد حذف الموظف سعاد كريم؟ لا يمكن التراجع عن العملية."_s;
            QVERIFY(asked);
            button(panel, answer)->click();
            if (answer == u"إلغاء"_s) {
                // The answer resumes the action through the event loop: the first round
                // trip lets it run, so a delete it started is answered before the count.
                QVERIFY(!ModalOverlay::current(page->window()));
                await(db().count(Table::Users));
                QCOMPARE(await(db().count(Table::Employees)), 1);
                QCOMPARE(await(db().count(Table::AuditLog)), 0);
            }
        }
        QTRY_VERIFY(page->rows().isEmpty() && !page->isLoading());
        QCOMPARE(await(db().count(Table::Employees)), 0);
        const Rows docs
            = await(db().all(Table::Documents, u"id"_s, AppDatabase::SortOrder::Ascending));
        // The document outlives its employee and merely loses the link: employeeId becomes NULL.
        QCOMPARE(docs.size(), 1);
        QVERIFY(docs.first().isNull(u"employeeId"_s));
        const Rows log
            = await(db().all(Table::AuditLog, u"id"_s, AppDatabase::SortOrder::Ascending));
        // A single entry means that the cancelled round wrote nothing. It still carries the id and
        // the name, although the employee's row is gone by now.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text(u"action"_s), u"حذف"_s);
        QCOMPARE(log[0].text(u"entity"_s), u"الموظفون"_s);
        QCOMPARE(log[0].integer(u"entityId"_s), id);
        QCOMPARE(log[0].text(u"details"_s), u"حذف الموظف سعاد كريم"_s);
    }

    // ---- form ----------------------------------------------------------------------------

    void formColumnsByWidth_data()
    {
        // The widths sit on both sides of each limit. The limits belong to the wider layout: 1000
        // still gives three columns and 999 two, 650 still gives two and 649 one.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1200") << 1200 << 3;
        QTest::newRow("1000") << 1000 << 3;
        QTest::newRow("999") << 999 << 2;
        QTest::newRow("650") << 650 << 2;
        QTest::newRow("649") << 649 << 1;
    }
    void formColumnsByWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(ColumnGridLayout::columnsFor(width, FormSection::breakpoints), columns);
    }

    void backArrowAsksOnlyWhenSomethingWasTyped()
    {
        auto *list = new EmployeesPage;
        Navigator *nav = AppHarness::window(list);
        QTRY_VERIFY(!list->isLoading());
        // Returns null if the page on top is not a form. The top page is read right after the
        // click, so the button has to open the form without a delay.
        const auto openForm = [&] {
            list->findChild<QPushButton *>(u"addButton"_s)->click();
            return qobject_cast<EmployeeFormPage *>(nav->top());
        };
        // Nothing changed: the arrow leaves at once.
        EmployeeFormPage *form = openForm();
        QVERIFY(form);
        form->backButton()->click();
        QTRY_COMPARE(nav->top(), list);

        // Something typed: the arrow asks first; "متابعة التحرير" stays, "تجاهل التغييرات" leaves.
        form = openForm();
        form->textField(u"fullName"_s)->setText(u"علي"_s);
        // The order of the answers matters: staying comes first, since after discarding there is
        // no form left to ask again. For the same reason the form is not touched once the second
        // answer is given.
        for (const QString &answer : {u"متابعة التحرير"_s, u"تجاهل التغييرات"_s}) {
            form->backButton()->click();
            QWidget *panel = nullptr;
            QTRY_VERIFY(ModalOverlay::current(form->window())
                && (panel = ModalOverlay::current(form->window())->panel()));
            QCOMPARE(panel->objectName(), u"confirmDiscard"_s);
            if (answer == u"متابعة التحرير"_s) AppHarness::shot(form, u"employee-form-discard"_s);
            button(panel, answer)->click();
            if (answer == u"متابعة التحرير"_s) {
                QTRY_VERIFY(!ModalOverlay::current(form->window()));
                QCOMPARE(nav->top(), form);
                QCOMPARE(form->textField(u"fullName"_s)->text(), u"علي"_s);
            }
        }
        QTRY_COMPARE(nav->top(), list);
        // Discarding must write nothing, so the table is as empty as it was at the start.
        QCOMPARE(await(db().count(Table::Employees)), 0);
    }

    // Follows one new employee from the empty form to the stored row: first the defaults, then a
    // refused name, then a save with just the names filled in and marital status changed, and at
    // last each group of columns in the table.
    void addWithOnlyTheNameAndDefaults()
    {
        auto *list = new EmployeesPage;
        Navigator *nav = AppHarness::window(list);
        QTRY_VERIFY(!list->isLoading());
        list->findChild<QPushButton *>(u"addButton"_s)->click();
        auto *form = qobject_cast<EmployeeFormPage *>(nav->top());
        QVERIFY(form);
        QCOMPARE(form->title(), u"إضافة موظف"_s);
        // These three choices start with a value, so an employee saved without touching them still
        // has one in each column.
        QCOMPARE(form->choiceField(u"gender"_s)->value(), u"ذكر"_s);
        QCOMPARE(form->choiceField(u"maritalStatus"_s)->value(), u"أعزب"_s);
        QCOMPARE(form->choiceField(u"employmentStatus"_s)->value(), u"على رأس العمل"_s);
        QVERIFY(!form->spouseCell()->isVisible());
        AppHarness::shot(form, u"employee-form-1280"_s);

        // A name of spaces alone is refused under the field, and nothing is written.
        form->textField(u"fullName"_s)->setText(u"   "_s);
        form->topSaveButton()->click();
        QCOMPARE(form->textField(u"fullName"_s)->errorText(), u"هذا الحقل مطلوب"_s);
        // A save would have queued its insert before this count.
        QCOMPARE(await(db().count(Table::Employees)), 0);

        form->textField(u"fullName"_s)->setText(u"  علي حسن كاظم جواد  "_s);
        // The spouse's name appears only for "متزوج", and is saved whatever is shown.
        form->choiceField(u"maritalStatus"_s)->setValue(u"متزوج"_s);
        QVERIFY(form->spouseCell()->isVisible());
        AppHarness::shot(form, u"employee-form-married"_s);
        form->textField(u"spouseName"_s)->setText(u" نور "_s);
        // Leaving "متزوج" hides the cell but must not clear it. The name typed as " نور " is found
        // below as "نور", trimmed and saved although it was out of sight.
        form->choiceField(u"maritalStatus"_s)->setValue(u"مطلق"_s);
        QVERIFY(!form->spouseCell()->isVisible());
        // Both save buttons are off while the save runs (recorded as it starts: the worker
        // may have answered before the click returns).
        QList<bool> enabledWhileSaving;
        connect(form, &EmployeeFormPage::savingChanged, form, [&](bool saving) {
            if (saving)
                enabledWhileSaving
                    = {form->topSaveButton()->isEnabled(), form->bottomSaveButton()->isEnabled()};
        });
        form->bottomSaveButton()->click();

        QTRY_COMPARE(nav->top(), list); // closed with true: the list reloads
        QCOMPARE(enabledWhileSaving, (QList<bool> {false, false}));
        QTRY_COMPARE(list->rows().size(), 1);
        const Row saved = list->rows().first();
        QStringList expectedColumns = Schema::columns(Table::Employees);
        // The stored row has the columns of the schema in the schema's order, not the order in
        // which the form builds its row.
        QCOMPARE(saved.columns(), expectedColumns);
        QCOMPARE(saved.text(u"fullName"_s), u"علي حسن كاظم جواد"_s);
        QCOMPARE(saved.text(u"spouseName"_s), u"نور"_s);
        QCOMPARE(saved.text(u"maritalStatus"_s), u"مطلق"_s);
        QCOMPARE(saved.text(u"gender"_s), u"ذكر"_s);
        QCOMPARE(saved.text(u"employmentStatus"_s), u"على رأس العمل"_s);
        // A text field left blank is stored as empty text, with the staff number as the one
        // exception. It must be unique among employees, so those without a number are kept as
        // NULL, which does not clash with another NULL.
        for (const QString &column : EmployeeFields::textColumns()) {
            if (column == u"employeeNo"_s)
                QVERIFY(saved.isNull(column)); // a blank staff number is NULL
            else
                QVERIFY2(!saved.isNull(column), qPrintable(column));
        }
        QCOMPARE(saved.text(u"motherName"_s), QString());
        for (const QString &column : EmployeeFields::dateColumns())
            QVERIFY(saved.isNull(column));
        QVERIFY(saved.isNull(u"photoPath"_s));
        // A new employee gets the same stamp in both columns, so the two differ only after a later
        // change.
        QCOMPARE(saved.text(u"createdAt"_s), saved.text(u"updatedAt"_s));
        const Rows log
            = await(db().all(Table::AuditLog, u"id"_s, AppDatabase::SortOrder::Ascending));
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text(u"action"_s), u"إضافة"_s);
        QCOMPARE(log[0].integer(u"entityId"_s), saved.integer(u"id"_s));
        QCOMPARE(log[0].text(u"details"_s), u"إضافة الموظف علي حسن كاظم جواد"_s);
    }

    // Calls buildRow directly, without saving, and passes "NOW" as the time so that the stamp can
    // be compared exactly.
    void builtRowFollowsTheWrittenOrder()
    {
        auto *form = new EmployeeFormPage(std::nullopt);
        AppHarness::window(form);
        form->textField(u"fullName"_s)->setText(u"x"_s);
        form->dateField(u"birthDate"_s)->setValue(u"1985-07-12T00:00:00.000"_s);
        const Row row = form->buildRow(u"NOW"_s);
        // The order is texts, dates, the three choices, the photo and the stamp, and columns()
        // must match it one for one. createdAt is not in the built row; the next test checks that
        // an edit leaves it as it was.
        QStringList expected = EmployeeFields::textColumns() + EmployeeFields::dateColumns();
        expected << u"gender"_s << u"maritalStatus"_s << u"employmentStatus"_s << u"photoPath"_s
                 << u"updatedAt"_s;
        QCOMPARE(row.columns(), expected);
        QCOMPARE(row.text(u"birthDate"_s), u"1985-07-12T00:00:00.000"_s);
        QCOMPARE(row.text(u"updatedAt"_s), u"NOW"_s);
        // Every cell of both sections, in the table's order, is on the page.
        for (const auto *fields : {&EmployeeFields::personalForm(), &EmployeeFields::jobForm()})
            for (const auto &field : *fields)
                if (field.kind == EmployeeFields::Kind::Text)
                    QVERIFY2(form->textField(field.column), qPrintable(field.column));
    }

    void editKeepsCreatedAtAndFillsNullChoices()
    {
        const qint64 id = addEmployee(
            Row {{u"fullName"_s, u"قديم"_s}, {u"employeeNo"_s, u"E-1"_s}, {u"gender"_s, QVariant()},
                {u"maritalStatus"_s, QVariant()}, {u"createdAt"_s, u"2020-01-01T00:00:00.000"_s}});
        // Makes the status NULL whatever the insert put there. It has to run before the form is
        // made, because the form is given the row as it reads at that moment.
        SideConnection(db().path()).exec(u"UPDATE employees SET employmentStatus = NULL"_s);
        auto *form = new EmployeeFormPage(employeeRow(id));
        Navigator *nav = AppHarness::window(new QWidget);
        // Starts the push without waiting for it to end, since that happens only when the form
        // closes. The navigator and the form are passed as parameters because captures would go
        // with this temporary lambda while the coroutine is still suspended.
        [](Navigator *n, QWidget *f) -> QCoro::Task<> { co_await n->push(f); }(nav, form);
        QCOMPARE(form->title(), u"تعديل بيانات الموظف"_s);
        QCOMPARE(form->textField(u"employeeNo"_s)->text(), u"E-1"_s);
        QCOMPARE(form->choiceField(u"gender"_s)->value(), u"ذكر"_s);
        QCOMPARE(form->choiceField(u"employmentStatus"_s)->value(), u"على رأس العمل"_s);
        form->textField(u"jobTitle"_s)->setText(u"مدير"_s);
        form->topSaveButton()->click();
        // The pointer is only compared here. A closed form may already be deleted, so the checks
        // that follow read the database and not the form.
        QTRY_VERIFY(nav->top() != form);
        const Row saved = employeeRow(id);
        QCOMPARE(saved.text(u"createdAt"_s), u"2020-01-01T00:00:00.000"_s);
        QVERIFY(saved.text(u"updatedAt"_s) > u"2024"_s);
        QCOMPARE(saved.text(u"jobTitle"_s), u"مدير"_s);
        // The employee had no gender or status. The form showed the defaults in their place, and
        // saving writes them to the row even though the user changed nothing but the job title.
        QCOMPARE(saved.text(u"gender"_s), u"ذكر"_s);
        QCOMPARE(saved.text(u"employmentStatus"_s), u"على رأس العمل"_s);
        const Rows log
            = await(db().all(Table::AuditLog, u"id"_s, AppDatabase::SortOrder::Ascending));
        QCOMPARE(log.last().text(u"action"_s), u"تعديل"_s);
        QCOMPARE(log.last().text(u"details"_s), u"تعديل الموظف قديم"_s);
    }

    void duplicateStaffNumberKeepsTheFormOpen()
    {
        addEmployee(Row {{u"fullName"_s, u"الأول"_s}, {u"employeeNo"_s, u"E-5"_s}});
        // Two employees without a staff number are fine.
        addEmployee(Row {{u"fullName"_s, u"بلا رقم"_s}});
        auto *form = new EmployeeFormPage(std::nullopt);
        Navigator *nav = AppHarness::window(new QWidget);
        [](Navigator *n, QWidget *f) -> QCoro::Task<> { co_await n->push(f); }(nav, form);
        form->textField(u"fullName"_s)->setText(u"الثاني"_s);
        // The spaces are trimmed before the number is stored, so this is the same number as the
        // first employee's and not a new one.
        form->textField(u"employeeNo"_s)->setText(u" E-5 "_s);
        form->topSaveButton()->click();
        MessageBar *bar = MessageBar::of(form);
        QTRY_VERIFY(bar->isShowing());
        // The text has two lines: general advice on a failed save, and under it the reason, which
        // is also set on the field itself.
        QCOMPARE(bar->showing()->text,
            u"تعذر الحفظ. تحقق من عدم تكرار الرقم الوظيفي.\nالرقم الوظيفي مستخدم لموظف آخر"_s);
        QVERIFY(bar->showing()->error);
        QCOMPARE(nav->top(), form);
        QVERIFY(!form->isSaving());
        QVERIFY(form->topSaveButton()->isEnabled());
        QCOMPARE(form->textField(u"fullName"_s)->text(), u"الثاني"_s);
        // The field itself says what is wrong, until the next save.
        QCOMPARE(
            form->textField(u"employeeNo"_s)->errorText(), u"الرقم الوظيفي مستخدم لموظف آخر"_s);
        AppHarness::shot(form, u"employee-duplicate-number"_s);

        // With the number cleared the same form can be saved. The employee is then stored without
        // a number, next to another who has none, which makes three.
        form->textField(u"employeeNo"_s)->setText(u""_s);
        form->topSaveButton()->click();
        QTRY_VERIFY(nav->top() != form);
        QCOMPARE(await(db().count(Table::Employees)), 3);
    }

    // Refused because another PC changed the file meanwhile: the keyboard is back on the "حفظ"
    // that was pressed, not on the photo button the disabled buttons passed it to.
    void aRefusedSaveGivesTheKeyboardBackToItsButton_data()
    {
        QTest::addColumn<bool>("top");
        QTest::newRow("حفظ") << true;
        QTest::newRow("حفظ البيانات") << false;
    }
    void aRefusedSaveGivesTheKeyboardBackToItsButton()
    {
        QFETCH(bool, top);
        const qint64 id = addEmployee(Row {{u"fullName"_s, u"قديم"_s}});
        auto *form = new EmployeeFormPage(employeeRow(id));
        Navigator *nav = AppHarness::window(new QWidget);
        [](Navigator *n, QWidget *f) -> QCoro::Task<> { co_await n->push(f); }(nav, form);
        QTRY_VERIFY(form->isVisible());
        // Stands in for the other PC and must run between making the form and pressing save. The
        // job title then differs from the one the form was opened with, which is what the save has
        // to notice; this statement does not change updatedAt.
        QCOMPARE(SideConnection(db().path())
                     .exec(u"UPDATE employees SET jobTitle = 'من جهاز آخر' WHERE id = ?"_s, {id}),
            QString());
        Button *save = top ? form->topSaveButton() : form->bottomSaveButton();
        // The lower button can lie outside the visible part of the scroll area, so it is brought
        // into view before the mouse is used on it.
        if (auto *scroll = form->findChild<QScrollArea *>(); scroll && !top)
            scroll->ensureWidgetVisible(save);
        // A mouse press can give the button the keyboard focus, which click() would not do, and
        // the focus is what this test is about.
        QTest::mouseClick(save, Qt::LeftButton);
        MessageBar *bar = MessageBar::of(form);
        QTRY_VERIFY(bar->isShowing());
        QCOMPARE(
            bar->showing()->text, u"تعذر الحفظ: "_s + AppError::reason(AppError::Kind::Conflict));
        // The buttons are off while the save runs and a disabled button cannot hold the focus, so
        // the focus is checked after saving has ended and not as soon as the message shows.
        QTRY_VERIFY(!form->isSaving());
        QCOMPARE(QApplication::focusWidget(), save);
    }
};

QTEST_MAIN(EmployeesTest)
#include "tst_employees.moc"
