/*
 * Checks, against a fake URL launcher, what a click on the chat button leads to: an https address
 * is asked for, and a refusal or an exception turns into an error in the message bar, while
 * success shows nothing. The same button is then pressed inside the free-program dialog, which
 * must stay open until its own close button ends the awaiting coroutine. One launcher serves the
 * whole run, so each test sets its answer before clicking.
 */
#include "admin/app_info_page.h"
#include "app_harness.h"
#include "core/free_program_dialog.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/platform.h"
#include "data/app_error.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

class FakeLauncher : public UrlLauncher
{
public:
    enum class Answer { Opened, NotOpened, Fails } answer = Answer::Opened;
    QList<QUrl> asked;
    QCoro::Task<bool> openUrl(const QUrl &url) override
    {
        asked.append(url);
        // The co_return below makes this a coroutine, so the exception is held in the task and
        // reaches the caller when it awaits, not at the call itself.
        if (answer == Answer::Fails) throw AppError::raw(u"No handler for https"_s);
        co_return answer == Answer::Opened;
    }
};

} // namespace

class AppInfoTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();

private slots:
    void initTestCase()
    {
        AppHarness::start();
        Platform::setUrlLauncher(launcher);
    }
    void init()
    {
        AppHarness::reset();
        // The address log must start empty, since the chat test waits for exactly one entry. The
        // answer is not reset here.
        launcher->asked.clear();
    }

    void chatButtonReportsWhatTheLauncherSays_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::newRow("opened") << int(FakeLauncher::Answer::Opened) << QString();
        QTest::newRow("no handler")
            << int(FakeLauncher::Answer::NotOpened) << u"تعذر فتح واتساب على هذا الجهاز."_s;
        // The expected text ends with the words the fake throws, so this row proves that the
        // error's own reason reaches the user; the row above has a fixed sentence.
        QTest::newRow("error") << int(FakeLauncher::Answer::Fails)
                               << u"تعذر فتح واتساب: No handler for https"_s;
    }
    void chatButtonReportsWhatTheLauncherSays()
    {
        QFETCH(int, answer);
        QFETCH(QString, message);
        launcher->answer = FakeLauncher::Answer(answer);
        auto *page = new AppInfoPage;
        AppHarness::window(page);
        if (message.isEmpty()) AppHarness::shot(page, u"about"_s);
        page->findChild<QPushButton *>(u"chatButton"_s)->click();
        QTRY_COMPARE(launcher->asked.size(), 1);
        QCOMPARE(launcher->asked.first().scheme(), u"https"_s);
        MessageBar *bar = MessageBar::of(page);
        if (message.isEmpty()) {
            // The launcher answered at once, so the click has run the whole action.
            QVERIFY(!bar->isShowing());
        } else {
            QTRY_VERIFY(bar->isShowing());
            QCOMPARE(bar->showing()->text, message);
            QVERIFY(bar->showing()->error);
        }
        QVERIFY(page->isVisible()); // the page stays open
    }

    void freeProgramDialog()
    {
        auto *screen = new QWidget;
        AppHarness::window(screen);
        bool closed = false;
        // The lambda captures nothing: its temporary object is gone after this statement while the
        // coroutine is still suspended, so captures would dangle. Parameters are copied into the
        // coroutine's frame. The flag points to a local of this test.
        [](QWidget *w, bool *flag) -> QCoro::Task<> {
            co_await showFreeProgramDialog(w);
            *flag = true;
        }(screen, &closed);
        // Read without waiting: the task starts running at the call and has opened the overlay by
        // its first suspension.
        ModalOverlay *overlay = ModalOverlay::current(screen->window());
        QVERIFY(overlay);
        QWidget *card = overlay->panel();
        QStringList texts;
        for (QLabel *label : card->findChildren<QLabel *>())
            texts.append(label->text());
        QVERIFY(texts.contains(u"هذا البرنامج مجاني بالكامل"_s));
        QVERIFY(texts.contains(
            u"تم تقديم هذا البرنامج للاستخدام مجاناً، ولا يحق لأي شخص أو جهة بيعه أو تقاضي أي رسوم مقابل الحصول عليه أو استخدامه."_s));
        AppHarness::shot(screen, u"free-program-dialog"_s);

        // The chat button works from the dialog too and reports on the dialog's screen.
        launcher->answer = FakeLauncher::Answer::NotOpened;
        card->findChild<QPushButton *>(u"chatButton"_s)->click();
        QTRY_VERIFY(MessageBar::of(screen)->isShowing());
        // Still false after the chat button's failure: only the end of the awaited dialog sets it.
        QVERIFY(!closed);

        card->findChild<QPushButton *>(u"closeButton"_s)->click();
        QTRY_VERIFY(closed);
        QVERIFY(!ModalOverlay::current(screen->window()));
    }
};

QTEST_MAIN(AppInfoTest)
#include "tst_app_info.moc"
