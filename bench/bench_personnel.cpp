// Timings of the personnel pages on a large archive: 100,000 employees and 100,000 documents.
// Prints the median of repeated runs for each budget; not a test, run it with scripts/bench.
#include "bench_support.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "data/app_database.h"
#include "data/document_store.h"
#include "data/employee_store.h"
#include "personnel/document_form_dialog.h"
#include "personnel/documents_page.h"
#include "personnel/employee_file_report.h"
#include "personnel/employees_page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using Bench::median;

// Fills the archive in one transaction through a connection of its own, so the setup is quick.
void seed(const QString &path, int employees, int documents)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"seed"_s);
    db.setDatabaseName(path);
    db.open();
    QSqlQuery q(db);
    q.exec(u"BEGIN"_s);
    q.prepare(
        u"INSERT INTO employees (fullName, jobTitle, employeeNo, grade, stage, nationalCardNo, "
        "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s);
    const QStringList names = {u"أحمد"_s, u"محمد"_s, u"علي"_s, u"فاطمة"_s, u"زينب"_s, u"حسين"_s};
    for (int i = 1; i <= employees; ++i) {
        q.addBindValue(
            names[i % 6] + u' ' + names[(i / 6) % 6] + u" عبد الله "_s + QString::number(i));
        q.addBindValue(i % 3 ? QVariant(u"محاسب"_s) : QVariant());
        q.addBindValue(u"E-%1"_s.arg(i));
        q.addBindValue(QString::number(i % 10 + 1));
        q.addBindValue(QString::number(i % 11 + 1));
        q.addBindValue(u"1990%1"_s.arg(i, 8, 10, QChar(u'0')));
        q.addBindValue(u"2024-01-01T00:00:00.000"_s);
        q.addBindValue(u"2024-01-01T00:00:00.000"_s);
        q.exec();
    }
    q.prepare(
        u"INSERT INTO documents (employeeId, category, title, documentNo, documentDate, filePath, "
        "createdAt) VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
    for (int i = 1; i <= documents; ++i) {
        q.addBindValue(i % 4 ? QVariant(qint64(i % employees + 1)) : QVariant());
        q.addBindValue(u"أمر تعيين"_s);
        q.addBindValue(u"وثيقة رقم %1"_s.arg(i));
        q.addBindValue(QString::number(i));
        q.addBindValue(u"2023-01-15T00:00:00.000"_s);
        q.addBindValue(i % 2 ? QVariant(u"documents/1_x.pdf"_s) : QVariant());
        q.addBindValue(u"2024-01-01T00:00:00.000"_s);
        q.exec();
    }
    q.exec(u"COMMIT"_s);
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"seed"_s);
}

// From the call of load() to its rows painted on screen.
template<typename Page> double timeLoad(Page *page)
{
    QElapsedTimer timer;
    timer.start();
    await(page->load());
    page->list()->viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// From the dialog's creation to its form shown and its employee's name in place.
double timeDocumentDialog(QWidget *over, std::optional<qint64> employee)
{
    QElapsedTimer timer;
    timer.start();
    auto *dialog = new DocumentFormDialog(employee, over);
    dialog->setGeometry(over->rect());
    dialog->show();
    while (dialog->isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    dialog->repaint();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    delete dialog;
    return elapsed;
}

// One key typed into the employee's choice, to the names it matches shown under it.
double timeTypedLetter(ChoiceField *field, QLineEdit *edit, QChar letter)
{
    QEventLoop loop;
    const auto done = QObject::connect(field, &ChoiceField::offered, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    // As a keyboard layout gives it: the Arabic letter is the key's text.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
    QCoreApplication::sendEvent(edit, &press);
    QCoreApplication::sendEvent(edit, &release);
    // A letter whose answer never comes shows as the slowest one rather than a hung run.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    field->offers()->popup()->repaint();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(done);
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppHarness::start();
    const int employees = 100000;
    const int documents = 100000;
    std::printf("seeding %d employees and %d documents...\n", employees, documents);
    seed(AppDatabase::instance().path(), employees, documents);
    await(AppDatabase::instance().close()); // the next call reopens with the new rows
    // The filtered loads below are measured through the search index, built in the background.
    await(AppDatabase::instance().init());
    await(AppDatabase::instance().searchIndexSettled());

    auto *employeesPage = new EmployeesPage;
    AppHarness::window(employeesPage, 1280, 720);
    if (!QTest::qWaitForWindowExposed(employeesPage->window())) return 1;
    QList<double> employeeLoads;
    for (int i = 0; i < 21; ++i)
        employeeLoads.append(timeLoad(employeesPage));
    // Typed without the ta marbuta's dots: a sixth of the employees match.
    employeesPage->searchField()->setText(u"فاطمه"_s);
    QList<double> employeeSearches;
    for (int i = 0; i < 21; ++i)
        employeeSearches.append(timeLoad(employeesPage));
    employeesPage->searchField()->setText(QString());
    await(employeesPage->load());

    // Scrolling the 500-card list: one frame per 48 px step.
    CardListView *list = employeesPage->list();
    QList<double> frames;
    QScrollBar *bar = list->verticalScrollBar();
    for (int i = 0; i < 300; ++i) {
        bar->setValue((i * 48) % qMax(1, bar->maximum()));
        QElapsedTimer t;
        t.start();
        list->viewport()->repaint();
        frames.append(t.nsecsElapsed() / 1e6);
    }

    auto *documentsPage = new DocumentsPage;
    AppHarness::window(documentsPage, 1280, 720);
    if (!QTest::qWaitForWindowExposed(documentsPage->window())) return 1;
    QList<double> documentLoads;
    for (int i = 0; i < 21; ++i)
        documentLoads.append(timeLoad(documentsPage));
    // The same name, found in the linked employees' names as well as the documents' own words.
    documentsPage->searchField()->setText(u"فاطمه"_s);
    QList<double> documentSearches;
    for (int i = 0; i < 21; ++i)
        documentSearches.append(timeLoad(documentsPage));

    const Row employee = *await(AppDatabase::instance().employees().get(1));
    const Rows docs = await(AppDatabase::instance().documents().list(QString(), 60));
    QList<double> pdfs;
    for (int i = 0; i < 11; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray pdf = EmployeeFileReport::pdf(employee, docs);
        pdfs.append(t.nsecsElapsed() / 1e6);
        Q_UNUSED(pdf);
    }

    // The document dialog, as from the documents page and as from an employee's file.
    QList<double> dialogOpens;
    QList<double> dialogOpensForOne;
    for (int i = 0; i < 11; ++i) {
        dialogOpens.append(timeDocumentDialog(documentsPage->window(), std::nullopt));
        dialogOpensForOne.append(timeDocumentDialog(documentsPage->window(), 4242));
    }
    // Typing a name a letter at a time, then a staff number, as a clerk looks one up.
    QList<double> typed;
    {
        auto *dialog = new DocumentFormDialog(std::nullopt, documentsPage->window());
        dialog->setGeometry(documentsPage->window()->rect());
        dialog->show();
        QTest::qWait(0);
        ChoiceField *field = dialog->employeeField();
        QLineEdit *edit = field->findChild<QComboBox *>()->lineEdit();
        edit->setFocus();
        for (int round = 0; round < 5; ++round) {
            // A name, a staff number, and two letters no name holds (the whole table read).
            for (const QString &word : {u"فاطمه عبد"_s, u"E-4242"_s, u"ظغ"_s}) {
                edit->clear();
                for (const QChar letter : word)
                    typed.append(timeTypedLetter(field, edit, letter));
            }
        }
        delete dialog;
    }

    std::printf("\n%-52s %10s %10s\n", "measure (median)", "ms", "budget");
    std::printf("%-52s %10.2f %10s\n", "employees page: load() to 500 rows on screen",
        median(employeeLoads), "50");
    std::printf("%-52s %10.2f %10s\n", "employees page: filtered load ('فاطمه')",
        median(employeeSearches), "50");
    std::printf("%-52s %10.2f %10s\n", "documents page: load() to 500 rows on screen",
        median(documentLoads), "50");
    std::printf("%-52s %10.2f %10s\n", "documents page: filtered load ('فاطمه')",
        median(documentSearches), "50");
    std::printf(
        "%-52s %10.2f %10s\n", "500-card list: repaint per scrolled frame", median(frames), "8");
    std::printf("%-52s %10.2f %10s\n", "employee file PDF with 60 documents", median(pdfs), "300");
    std::printf(
        "%-52s %10.2f %10s\n", "document dialog: open to ready", median(dialogOpens), "100");
    std::printf("%-52s %10.2f %10s\n", "document dialog for one employee: open to ready",
        median(dialogOpensForOne), "100");
    std::printf("%-52s %10.2f %10s\n", "document dialog: a typed letter to its matches",
        median(typed), "30");
    std::printf("%-52s %10.2f %10s\n", "  the slowest typed letter",
        *std::max_element(typed.begin(), typed.end()), "30");
    return 0;
}
