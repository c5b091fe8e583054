#include "app_harness.h"
#include "core/dialogs.h"
#include "core/field_frame.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/navigator.h"
#include "core/page_shell.h"
#include "core/platform.h"
#include "core/theme.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/date_text.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

class RecordingOpener : public FileOpener
{
public:
    QStringList opened;
    QString failWith;
    QCoro::Task<> open(const QString &fullPath) override
    {
        if (!failWith.isEmpty()) throw AppError::raw(failWith);
        opened.append(fullPath);
        co_return;
    }
};

QPushButton *buttonNamed(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

// Starts an awaited dialog, lets the test act on it, then gives the result.
template<typename T> struct Pending
{
    std::optional<T> result;
    bool done = false;
};

template<typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Pending<T>> pending)
{
    pending->result = co_await std::move(task);
    pending->done = true;
}

} // namespace

class ScreenHelpersTest : public QObject
{
    Q_OBJECT

    QWidget *page = nullptr;

    QWidget *overlayPanel() { return ModalOverlay::current(page->window())->panel(); }

private slots:
    void initTestCase() { AppHarness::start(); }
    void init()
    {
        AppHarness::reset();
        page = new QWidget;
        AppHarness::window(page);
        QVERIFY(QTest::qWaitForWindowExposed(page->window()));
    }

    void messageBarsQueueOneAtATime()
    {
        showSnack(page, u"تم الحفظ"_s);
        showSnack(page, u"تعذر الحفظ: خطأ"_s, true);
        MessageBar *bar = MessageBar::of(page);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), u"تم الحفظ"_s);
        QCOMPARE(bar->waiting(), 1);
        const QString normalStyle = bar->styleSheet();
        AppHarness::shot(page, u"message-bar"_s);

        bar->dismiss(); // as when its time runs out
        QCOMPARE(bar->text(), u"تعذر الحفظ: خطأ"_s);
        QVERIFY(bar->showing()->error);
        // Only the colour differs between the two kinds.
        QVERIFY(bar->styleSheet() != normalStyle);
        QVERIFY(bar->styleSheet().contains(Theme::colors().error.name()));
        AppHarness::shot(page, u"message-bar-error"_s);

        // Without anyone dismissing it, the bar goes by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), MessageBar::displayMs + 2000);
        QVERIFY(!bar->isShowing());
    }

    void confirmDeleteAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("delete") << u"حذف"_s << true;
        QTest::newRow("cancel") << u"إلغاء"_s << false;
        QTest::newRow("escape") << u"escape"_s << false;
        QTest::newRow("click outside") << u"outside"_s << false;
    }
    void confirmDeleteAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        auto pending = std::make_shared<Pending<bool>>();
        capture(confirmDelete(page, u"الموظف أحمد علي"_s), pending);
        QWidget *panel = overlayPanel();
        QVERIFY(panel);
        QVERIFY(findVisible<QLabel>(panel));
        bool sawText = false;
        for (QLabel *l : panel->findChildren<QLabel *>())
            sawText |= l->text() == u"هل تريد حذف الموظف أحمد علي؟ لا يمكن التراجع عن العملية."_s;
        QVERIFY(sawText);
        bool sawTitle = false;
        for (QLabel *l : panel->findChildren<QLabel *>())
            sawTitle |= l->text() == u"تأكيد الحذف"_s;
        QVERIFY(sawTitle);
        if (how == u"حذف"_s) AppHarness::shot(page, u"confirm-delete"_s);

        if (how == u"escape"_s) {
            // Escape pressed wherever the focus is inside the dialog.
            QTest::keyClick(buttonNamed(panel, u"حذف"_s), Qt::Key_Escape);
        } else if (how == u"outside"_s) {
            QTest::mouseClick(
                ModalOverlay::current(page->window()), Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            QPushButton *button = buttonNamed(panel, how);
            QVERIFY(button);
            button->click();
        }
        QTRY_VERIFY(pending->done);
        QCOMPARE(*pending->result, expected);
        QTRY_VERIFY(!ModalOverlay::current(page->window()));
    }

    void chooseDateStartsOnTheValueAndGivesMidnight_data()
    {
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<QDate>("opensOn");
        QTest::newRow("no value: today") << std::optional<QString>() << QDate::currentDate();
        QTest::newRow("stored date")
            << std::optional<QString>(u"1985-07-12T00:00:00.000"_s) << QDate(1985, 7, 12);
        QTest::newRow("unparseable: today")
            << std::optional<QString>(u"12/07/1985"_s) << QDate::currentDate();
    }
    void chooseDateStartsOnTheValueAndGivesMidnight()
    {
        QFETCH(std::optional<QString>, current);
        QFETCH(QDate, opensOn);
        auto pending = std::make_shared<Pending<std::optional<QString>>>();
        capture(chooseDate(page, current), pending);
        auto *calendar = overlayPanel()->findChild<QCalendarWidget *>();
        QVERIFY(calendar);
        QCOMPARE(calendar->selectedDate(), opensOn);
        QCOMPARE(calendar->minimumDate(), QDate(1900, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2100, 1, 1));
        QCOMPARE(calendar->layoutDirection(), Qt::RightToLeft);
        if (current && current->startsWith(u"1985"_s)) AppHarness::shot(page, u"date-picker"_s);
        calendar->setSelectedDate(QDate(2024, 3, 5));
        buttonNamed(overlayPanel(), u"حسنًا"_s)->click();
        QTRY_VERIFY(pending->done);
        QCOMPARE(*pending->result, std::optional<QString>(u"2024-03-05T00:00:00.000"_s));
    }

    // A screen reader hears a field by its label, and why it was refused by its error.
    void aFieldsErrorIsItsAccessibleDescription()
    {
        auto *field = new TextField(u"الرقم الوظيفي"_s);
        auto *search = new SearchField(u"بحث في الوثائق..."_s);
        page = new QWidget;
        auto *v = new QVBoxLayout(page);
        v->addWidget(field);
        v->addWidget(search);
        AppHarness::window(page);
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(field->edit());
        QVERIFY(reader);
        QCOMPARE(reader->text(QAccessible::Name), u"الرقم الوظيفي"_s);
        QCOMPARE(reader->text(QAccessible::Description), QString());
        field->setErrorText(u"الرقم الوظيفي مستخدم لموظف آخر"_s);
        QCOMPARE(reader->text(QAccessible::Description), u"الرقم الوظيفي مستخدم لموظف آخر"_s);
        field->setErrorText(QString());
        QCOMPARE(reader->text(QAccessible::Description), QString());
        QCOMPARE(QAccessible::queryAccessibleInterface(search->edit())->text(QAccessible::Name),
            u"بحث في الوثائق..."_s);
    }

    // A day typed into a date field, in the forms clerks write, is its value as soon as it is
    // a day, and shown as every date is once the field is left; what is no day stays as typed
    // and is said to be wrong (a save refuses it); a field emptied has none.
    void aTypedDateIsTheValue_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("value"); // empty: none, "-": unchanged and unreadable
        const QString may12 = u"2024-05-12T00:00:00.000"_s;
        QTest::newRow("as stored") << u"2024-05-12"_s << may12;
        QTest::newRow("year first, slashes") << u"2024/5/12"_s << may12;
        QTest::newRow("day first") << u"12/5/2024"_s << may12;
        QTest::newRow("day first, dashes") << u"12-05-2024"_s << may12;
        QTest::newRow("day first, dots") << u"12.5.2024"_s << may12;
        QTest::newRow("spaces") << u" 12 5 2024 "_s << may12;
        QTest::newRow("Arabic-Indic digits") << u"١٢/٥/٢٠٢٤"_s << may12;
        QTest::newRow("two-digit year") << u"12/5/24"_s << may12;
        QTest::newRow("last century") << u"3/4/75"_s << u"1975-04-03T00:00:00.000"_s;
        QTest::newRow("no such day") << u"31/2/2024"_s << u"-"_s;
        QTest::newRow("month 13") << u"2024-13-01"_s << u"-"_s;
        QTest::newRow("letters") << u"غداً"_s << u"-"_s;
        QTest::newRow("two parts") << u"12/5"_s << u"-"_s;
        QTest::newRow("three-digit year") << u"12/5/202"_s << u"-"_s;
        QTest::newRow("emptied") << QString() << QString();
    }
    void aTypedDateIsTheValue()
    {
        QFETCH(QString, typed);
        QFETCH(QString, value);
        auto *date = new DateField(u"تاريخ الكتاب"_s);
        auto *next = new TextField(u"الموضوع"_s);
        page = new QWidget;
        auto *v = new QVBoxLayout(page);
        v->addWidget(date);
        v->addWidget(next);
        AppHarness::window(page);
        const QString before = u"2020-01-01T00:00:00.000"_s;
        date->setValue(before);
        QSignalSpy changed(date, &DateField::valueChanged);
        date->edit()->setFocus();
        QTRY_VERIFY(date->edit()->hasFocus());
        date->edit()->selectAll();
        QTest::keyClick(date->edit(), Qt::Key_Backspace);
        // Typed key by key, as from an Arabic keyboard too.
        for (const QChar c : typed)
            QTest::sendKeyEvent(QTest::Click, date->edit(), Qt::Key_unknown, QString(c), {});
        if (value == u"-"_s) {
            QVERIFY(date->hasUnreadableText());
        } else {
            QCOMPARE(date->value(), value.isEmpty() ? std::nullopt : std::optional<QString>(value));
            QVERIFY(!date->hasUnreadableText());
            QVERIFY(!changed.isEmpty());
        }
        next->edit()->setFocus();
        QTRY_VERIFY(next->edit()->hasFocus());
        if (value == u"-"_s) {
            QCOMPARE(date->errorText(), u"تاريخ غير صحيح"_s);
            QCOMPARE(date->edit()->text(), typed);
        } else {
            QCOMPARE(date->errorText(), QString());
            QCOMPARE(date->edit()->text(), displayDate(date->value()));
        }
    }

    // Enter in a date field: with a day typed, kept and passed on (a dialog saves); with
    // nothing typed, the picker, as before; F4 opens the picker too.
    void enterInADateField()
    {
        auto *date = new DateField(u"تاريخ الكتاب"_s);
        page = new QWidget;
        auto *v = new QVBoxLayout(page);
        v->addWidget(date);
        AppHarness::window(page);
        date->edit()->setFocus();
        QTRY_VERIFY(date->edit()->hasFocus());
        QTest::keyClicks(date->edit(), u"1/2/2025"_s);
        QTest::keyClick(date->edit(), Qt::Key_Return);
        QCOMPARE(date->value(), std::optional<QString>(u"2025-02-01T00:00:00.000"_s));
        QCOMPARE(date->edit()->text(), u"2025-02-01"_s);
        QVERIFY(!ModalOverlay::current(page->window()));
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_F4}) {
            QTest::keyClick(date->edit(), key);
            QTRY_VERIFY(ModalOverlay::current(page->window())
                && overlayPanel()->findChild<QCalendarWidget *>());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!ModalOverlay::current(page->window()));
        }
    }

    // A year typed into the picker's year and Enter: the picker closes on that year, the day
    // and month kept, and the month keeps its whole name while the year is edited.
    void aTypedYearAndEnterChooseThatYear()
    {
        auto pending = std::make_shared<Pending<std::optional<QString>>>();
        capture(chooseDate(page, u"2024-11-20T00:00:00.000"_s), pending);
        auto *calendar = overlayPanel()->findChild<QCalendarWidget *>();
        auto *yearButton = calendar->findChild<QToolButton *>(u"qt_calendar_yearbutton"_s);
        QVERIFY(yearButton);
        QTest::mouseClick(yearButton, Qt::LeftButton);
        auto *yearEdit = calendar->findChild<QSpinBox *>(u"qt_calendar_yearedit"_s);
        QTRY_VERIFY(yearEdit && yearEdit->isVisible() && yearEdit->hasFocus());
        auto *monthButton = calendar->findChild<QToolButton *>(u"qt_calendar_monthbutton"_s);
        QFont bold = monthButton->font();
        bold.setBold(true);
        QVERIFY(monthButton->width() > QFontMetrics(bold).horizontalAdvance(u"نوفمبر"_s) + 16);
        AppHarness::shot(page, u"date-picker-year"_s);
        yearEdit->selectAll();
        QTest::keyClicks(yearEdit, u"1985"_s);
        QTest::keyClick(yearEdit, Qt::Key_Return);
        QTRY_VERIFY(pending->done);
        QCOMPARE(*pending->result, std::optional<QString>(u"1985-11-20T00:00:00.000"_s));
    }

    void confirmationTakesTheKeyboard()
    {
        // Opened with the mouse, from a button of the page.
        auto *opener = new QPushButton(u"حذف الموظف"_s, page);
        opener->show();
        auto pending = std::make_shared<Pending<bool>>();
        connect(opener, &QPushButton::clicked, page,
            [&]() { capture(confirmDelete(page, u"الموظف أحمد"_s), pending); });
        QTest::mouseClick(opener, Qt::LeftButton);
        const auto focusInside = [&] {
            QWidget *focused = QApplication::focusWidget();
            return focused && overlayPanel()->isAncestorOf(focused);
        };
        QVERIFY(focusInside());
        // A question that deletes starts on its safe answer: one Enter never deletes.
        QCOMPARE(qobject_cast<QPushButton *>(QApplication::focusWidget()),
            buttonNamed(overlayPanel(), u"إلغاء"_s));
        // Tab and Shift+Tab go round the dialog, never to the page behind.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(focusInside());
        }
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QVERIFY(focusInside());
        }
        // Enter presses the button that has the keyboard: here "إلغاء".
        buttonNamed(overlayPanel(), u"إلغاء"_s)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(pending->done);
        QCOMPARE(*pending->result, false);
        QCOMPARE(QApplication::focusWidget(), opener); // the keyboard goes back

        // Opened again: Enter where it starts cancels; Enter on "حذف" confirms; Escape cancels;
        // Enter with the keyboard on no button of the question (its window was not active when
        // it opened) cancels too, never the default "حذف".
        enum class At { Start, Delete, Overlay };
        for (const auto &[at, key, expected] : {std::tuple {At::Start, Qt::Key_Return, false},
                 std::tuple {At::Delete, Qt::Key_Return, true},
                 std::tuple {At::Delete, Qt::Key_Escape, false},
                 std::tuple {At::Overlay, Qt::Key_Return, false}}) {
            pending = std::make_shared<Pending<bool>>();
            QTest::mouseClick(opener, Qt::LeftButton);
            QVERIFY(focusInside());
            if (at == At::Delete) buttonNamed(overlayPanel(), u"حذف"_s)->setFocus();
            if (at == At::Overlay) ModalOverlay::current(page->window())->setFocus();
            QTest::keyClick(QApplication::focusWidget(), key);
            QTRY_VERIFY(pending->done);
            QCOMPARE(*pending->result, expected);
        }
    }

    void dropDownShowsItsArrowAndOpensFromIt()
    {
        auto *choice = new ChoiceField(u"الجنس"_s, {u"ذكر"_s, u"أنثى"_s}, page);
        choice->resize(300, 60);
        choice->show();
        auto *arrow = choice->findChild<QToolButton *>(u"dropDownArrow"_s);
        QVERIFY(arrow && arrow->isVisible());
        QTest::mouseClick(arrow, Qt::LeftButton);
        QTRY_VERIFY(choice->combo()->view()->isVisible());
        // The open list paints the highlighted option in the theme's container colour, not
        // white on white: looked at in the drawn list itself.
        QAbstractItemView *view = choice->combo()->view();
        view->setCurrentIndex(view->model()->index(1, 0));
        const QImage drawn = view->grab().toImage();
        const QRect row = view->visualRect(view->model()->index(1, 0));
        const qreal ratio = drawn.devicePixelRatio();
        const QColor highlight = drawn.pixelColor(QPoint(row.left() + 3, row.center().y()) * ratio);
        const QColor expected = Theme::colors().secondaryContainer;
        const int distance = qAbs(highlight.red() - expected.red())
            + qAbs(highlight.green() - expected.green()) + qAbs(highlight.blue() - expected.blue());
        QVERIFY2(distance < 16, qPrintable(highlight.name()));
        choice->combo()->hidePopup();
    }

    void multiLineFieldShowsItsLinesFromTheRight()
    {
        auto *address = new TextField(u"العنوان الكامل"_s, 2, page);
        address->resize(400, address->sizeHint().height());
        address->setText(u"بغداد، الكرادة\nقرب ساحة الواثق"_s);
        address->show();
        QPlainTextEdit *edit = address->multiLineEdit();
        QTRY_VERIFY(edit->isVisible());
        QCOMPARE(edit->verticalScrollBar()->maximum(), 0); // both lines fit
        QVERIFY(edit->document()->defaultTextOption().alignment() & Qt::AlignRight);
    }

    // More than a field takes (a whole document pasted into a name) is cut at its limit and
    // the field says so; a stored value longer than that is shown whole.
    void aPasteBeyondTheLimitIsSaid_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << 1;
        QTest::newRow("several lines") << 3;
    }
    void aPasteBeyondTheLimitIsSaid()
    {
        QFETCH(int, lines);
        auto *field = new TextField(u"الاسم الكامل"_s, lines);
        page = new QWidget;
        (new QVBoxLayout(page))->addWidget(field);
        AppHarness::window(page);
        const QString stored(field->limit() + 10, QChar(u'س'));
        field->setText(stored);
        QCOMPARE(field->text(), stored);
        QCOMPARE(field->errorText(), QString());

        field->setText(QString());
        QApplication::clipboard()->setText(QString(100000, QChar(u'ن')));
        QWidget *editor = field->edit() ? static_cast<QWidget *>(field->edit())
                                        : static_cast<QWidget *>(field->multiLineEdit());
        editor->setFocus();
        QTest::keySequence(editor, QKeySequence::Paste);
        QTRY_COMPARE(field->text().size(), field->limit());
        QCOMPARE(field->errorText(), u"النص أطول من الحد الأقصى (%1)، فقُصّ."_s.arg(field->limit()));
        // Deleting back under the limit clears the note.
        QTest::keyClick(editor, Qt::Key_Backspace);
        QCOMPARE(field->errorText(), QString());
    }

    void dialogWhoseWindowGoesAwayAnswersCancelled()
    {
        auto pending = std::make_shared<Pending<bool>>();
        capture(confirmDelete(page, u"الموظف أحمد"_s), pending);
        QVERIFY(overlayPanel());
        delete page->window(); // a logout or a restore replaces everything
        QTRY_VERIFY(pending->done);
        QCOMPARE(*pending->result, false);
    }

    void chooseDateCancelledGivesNothing()
    {
        auto pending = std::make_shared<Pending<std::optional<QString>>>();
        capture(chooseDate(page, std::nullopt), pending);
        overlayPanel()->findChild<QCalendarWidget *>()->setSelectedDate(QDate(2020, 1, 1));
        buttonNamed(overlayPanel(), u"إلغاء"_s)->click();
        QTRY_VERIFY(pending->done);
        QCOMPARE(*pending->result, std::optional<QString>());
    }

    void openStoredFileCases()
    {
        auto opener = std::make_shared<RecordingOpener>();
        Platform::setFileOpener(opener);
        MessageBar *bar = MessageBar::of(page);
        const auto lastMessage
            = [&]() { return bar->showing() ? bar->showing()->text : QString(); };

        await(openStoredFile(page, std::nullopt));
        QCOMPARE(lastMessage(), u"الملف غير موجود في الأرشيف."_s);
        bar->dismiss();
        await(openStoredFile(page, u"   "_s));
        QCOMPARE(lastMessage(), u"الملف غير موجود في الأرشيف."_s);
        bar->dismiss();
        // A file removed from the archive folder after it was recorded.
        await(openStoredFile(page, u"documents/1715000000123_gone.pdf"_s));
        QCOMPARE(lastMessage(), u"الملف غير موجود في الأرشيف."_s);
        bar->dismiss();
        QVERIFY(opener->opened.isEmpty());

        QDir(AppFiles::root()).mkpath(u"documents"_s);
        const QString stored = u"documents/1715000000123_scan 1.pdf"_s;
        QFile f(AppHarness::archiveFile(stored));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        await(openStoredFile(page, stored));
        QCOMPARE(opener->opened, QStringList {AppHarness::archiveFile(stored)});
        QVERIFY(!bar->isShowing());

        opener->failWith = u"there are some errors when open x   HINSTANCE=2"_s;
        await(openStoredFile(page, stored));
        QCOMPARE(
            lastMessage(), u"تعذر فتح الملف: there are some errors when open x   HINSTANCE=2"_s);
        QVERIFY(bar->showing()->error);
        bar->dismiss();

        // Outside the archive folder, or a program: refused before the system sees it.
        opener->failWith.clear();
        opener->opened.clear();
        await(openStoredFile(page, u"photos/../../../../etc/passwd"_s));
        QCOMPARE(lastMessage(),
            u"تعذر فتح الملف: Exception: المسار خارج مجلد الأرشيف: photos/../../../../etc/passwd"_s);
        bar->dismiss();
        QFile program(AppHarness::archiveFile(u"documents/1715000000124_setup.EXE"_s));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        await(openStoredFile(page, u"documents\\1715000000124_setup.EXE"_s));
        QCOMPARE(lastMessage(),
            u"تعذر فتح الملف: لا تُفتح من الأرشيف الملفات التي تشغّل برامج "
            "(1715000000124_setup.EXE)."_s);
        QVERIFY(opener->opened.isEmpty());
        bar->dismiss();

        // A link placed in the archive that leads out of it.
        const QString outside = QDir(AppFiles::root()).filePath(u"../secret.pdf"_s);
        QFile secret(outside);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.close();
        if (QFile::link(outside, AppHarness::archiveFile(u"documents/5_link.pdf"_s))) {
            await(openStoredFile(page, u"documents/5_link.pdf"_s));
            QCOMPARE(
                lastMessage(), u"تعذر فتح الملف: المسار خارج مجلد الأرشيف: documents/5_link.pdf"_s);
            QVERIFY(opener->opened.isEmpty());
        }
        Platform::setFileOpener(nullptr);
    }

    void pageShellWrapsActionsUnderTheTitleWhenNarrow()
    {
        auto *action = new QPushButton(u"إضافة موظف جديد مع كل البيانات"_s);
        auto *shell
            = new PageShell(u"الموظفون"_s, u"إدارة ملفات الموظفين"_s, {action}, new QWidget);
        AppHarness::window(shell, 1000, 600);
        QTRY_VERIFY(action->isVisible());
        const QRect title = shell->titleLabel()->geometry();
        QVERIFY(shell->titleLabel()->mapTo(shell, QPoint(0, 0)).x()
            > action->mapTo(shell, QPoint(0, 0)).x());
        const int besideY = action->mapTo(shell, QPoint(0, 0)).y();
        QVERIFY(besideY < shell->subtitleLabel()->mapTo(shell, QPoint(0, 0)).y() + 10);

        shell->window()->resize(380, 600);
        QTRY_VERIFY(action->mapTo(shell, QPoint(0, 0)).y()
            > shell->subtitleLabel()->mapTo(shell, QPoint(0, 0)).y());
        Q_UNUSED(title);
    }

    // A server's address in an Arabic question, laid out at every width a dialog may give it:
    // never split over two lines (the piece after a "/" or ":" moved to the other end), its
    // user name left of its host, whatever the user and database are called.
    void anAddressStaysWholeInAnArabicLine_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("latin") << u"office@127.0.0.1:55433/archive_db"_s;
        QTest::newRow("arabic database") << u"office@192.168.1.20:5432/أرشيف-المكتب"_s;
        QTest::newRow("arabic user") << u"موظف_الأرشيف@server.local:5432/archive"_s;
    }
    void anAddressStaysWholeInAnArabicLine()
    {
        QFETCH(QString, address);
        const QString shown = isolatedAddress(address);
        const QString text
            = u"سيعمل هذا الجهاز على أرشيف خادم المكتب %1، وتنتهي جلستك الآن: سجّل الدخول بعدها."_s
                  .arg(shown);
        const qsizetype from = text.indexOf(shown);
        const qsizetype to = from + shown.size();
        const qsizetype at = text.indexOf(u'@', from);
        const qsizetype colon = text.indexOf(u':', at);
        for (int width = 140; width <= 520; width += 4) {
            QTextLayout layout(text, Theme::font(14));
            QTextOption option;
            option.setTextDirection(Qt::RightToLeft);
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(width);
            layout.endLayout();
            const QTextLine first = layout.lineForTextPosition(int(from + 1));
            const QTextLine last = layout.lineForTextPosition(int(to - 2));
            QVERIFY2(first.lineNumber() == last.lineNumber(),
                qPrintable(u"split at %1 px"_s.arg(width)));
            // The "@" stands left of the ":" that follows the host, as the address is written.
            QVERIFY2(first.cursorToX(int(at + 1)) < first.cursorToX(int(colon + 1)),
                qPrintable(u"reversed at %1 px"_s.arg(width)));
        }
    }

    // A path in an Arabic sentence reads as it is written: its leading "/" stays left of its
    // first folder and a trailing "/" right of its last, in a path isolated on its own and in
    // one the message bar finds in a text.
    void aPathKeepsItsSlashesInAnArabicLine_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inText");
        for (const bool inText : {false, true}) {
            const char *how = inText ? "found in a text" : "isolated";
            QTest::addRow("absolute, %s", how) << u"/tmp/x/inbox"_s << inText;
            QTest::addRow("trailing slash, %s", how) << u"/tmp/x/inbox/"_s << inText;
            QTest::addRow("arabic folders, %s", how) << u"/home/سعاد/صندوق المسح"_s << inText;
        }
    }
    void aPathKeepsItsSlashesInAnArabicLine()
    {
        QFETCH(QString, path);
        QFETCH(bool, inText);
        const QString text = inText ? isolatePaths(u"المجلد: "_s + path)
                                    : u"المجلد: "_s + isolatedPath(path) + u" ولا يُقرأ"_s;
        QTextLayout layout(text, Theme::font(14));
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(2000);
        layout.endLayout();
        const auto leftOf = [&](qsizetype at) { return line.cursorToX(int(at)); };
        const qsizetype first = text.indexOf(u'/');
        QVERIFY2(leftOf(first) < leftOf(first + 1), qPrintable(text));
        if (path.endsWith(u'/')) {
            const qsizetype last = text.lastIndexOf(u'/');
            QVERIFY2(leftOf(last - 1) < leftOf(last), qPrintable(text));
        }
    }
};

QTEST_MAIN(ScreenHelpersTest)
#include "tst_screen_helpers.moc"
