// "قاعدة البيانات" and the pages on the office's server, over a real PostgreSQL server the
// test starts: connecting a PC to the office's archive and back, moving this PC's archive onto
// an empty server, a refused password, a save over another clerk's edit, a list that follows
// what another PC adds, and the page of a start that cannot reach the server.
#include "admin/server_form.h"
#include "admin/server_page.h"
#include "admin/server_unreachable_page.h"
#include "app_harness.h"
#include "core/button.h"
#include "core/field_form.h"
#include "core/field_frame.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/navigator.h"
#include "core/platform.h"
#include "core/server_access.h"
#include "core/startup.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/background.h"
#include "data/backups.h"
#include "data/employee_store.h"
#include "data/server_probe.h"
#include "data/server_roles.h"
#include "data/server_settings.h"
#include "data/session.h"
#include "data/user_store.h"
#include "personnel/employee_form_page.h"
#include "personnel/employees_page.h"
#include "test_engine.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The operating system's credential store, as the tests answer for it.
class KeptPasswords : public CredentialStore
{
public:
    QHash<QString, QString> kept;
    // A store that takes nothing (a locked keyring, a full one): the system's own cannot be
    // made to refuse on demand.
    bool refusing = false;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (!kept.contains(key)) co_return std::nullopt;
        co_return kept.value(key);
    }
    QCoro::Task<> write(QString key, QString secret) override
    {
        if (refusing)
            throw AppError::of(AppError::Kind::Other,
                u"تعذر حفظ كلمة المرور في مخزن كلمات المرور لدى النظام: المخزن مقفل"_s);
        kept.insert(key, secret);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        kept.remove(key);
        co_return;
    }
};

Row person(const QString &name)
{
    return Row {{u"fullName"_s, name}, {u"createdAt"_s, u"2024-01-01T00:00:00.000"_s},
        {u"updatedAt"_s, u"2024-01-01T00:00:00.000"_s}};
}

} // namespace

class ServerPageTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<KeptPasswords> _passwords;
    int _databases = 0;

    PgServer &server() { return TestEngine::server(); }
    QString newDatabase()
    {
        const QString name = u"page_%1"_s.arg(++_databases);
        if (!server().createDatabase(name)) qFatal("no database");
        return name;
    }
    // Another PC of the office on the same archive.
    std::unique_ptr<AppDatabase> otherPC(const ServerAddress &address)
    {
        const QString folder = AppHarness::home().path() + u"/other-pc"_s;
        auto db = std::make_unique<AppDatabase>([folder] { return folder; });
        db->useServer(address).waitForFinished();
        return db;
    }
    QVariant look(const QString &database, const QString &sql)
    {
        return server().value(sql, database);
    }

    ServerPage *openPage()
    {
        auto *page = new ServerPage;
        QSignalSpy loaded(page->form(), &ServerForm::loaded);
        AppHarness::window(page);
        [&] { QTRY_VERIFY(!loaded.isEmpty()); }();
        return page;
    }
    void type(ServerForm *form, const ServerAddress &address)
    {
        form->form()->choiceField(u"mode"_s)->setCurrentData(u"server"_s);
        form->form()->textField(u"host"_s)->setText(address.host);
        form->form()->textField(u"port"_s)->setText(QString::number(address.port));
        form->form()->textField(u"database"_s)->setText(address.database);
        form->form()->textField(u"user"_s)->setText(address.user);
        form->form()->textField(u"password"_s)->setText(address.password);
        form->form()->textField(u"caFile"_s)->setText(address.caFile);
    }
    ServerSettings settings() const { return ServerSettings::load(AppDatabase::defaultFolder()); }

private slots:
    void initTestCase()
    {
        AppHarness::start();
        _passwords = std::make_shared<KeptPasswords>();
        Platform::setCredentialStore(_passwords);
    }
    void init()
    {
        AppHarness::reset();
        AppHarness::login(*await(AppDatabase::instance().users().get(1)));
    }
    void cleanup()
    {
        // The next test starts on this PC's own file again.
        if (AppDatabase::instance().server())
            await(AppDatabase::instance().useServer(std::nullopt));
        QFile::remove(AppDatabase::defaultFolder() + u"/"_s + ServerSettings::fileName());
        _passwords->kept.clear();
        _passwords->refusing = false;
    }

    // The server's administrator sets the archive's roles up from the page: the owner's account
    // asked for it alone, its password kept nowhere, the result said under the buttons; a
    // wrong owner's password leaves the server as it was and says so.
    void theAdministratorSetsTheServersRolesUpOnThePage()
    {
        const QString database = newDatabase();
        const QString password = u"Owner-Set-Up-2026"_s;
        QCOMPARE(server().exec(u"CREATE ROLE page_owner LOGIN CREATEROLE PASSWORD '%1'; ALTER "
                               "DATABASE %2 OWNER TO page_owner"_s.arg(password, database)),
            QString());
        ServerPage *page = openPage();
        ServerForm *form = page->form();
        // The PC's own settings are not needed: the owner's account is asked for the step.
        type(form, server().loopback(database, u"page_owner"_s, QString()));
        QVERIFY(form->setUpButton()->isVisible());
        const auto setUp = [&](const QString &typed) {
            form->setUpButton()->click();
            QTRY_VERIFY(ModalOverlay::current(page->window()));
            QWidget *panel = ModalOverlay::current(page->window())->panel();
            QLineEdit *secret = nullptr;
            for (QLineEdit *edit : panel->findChildren<QLineEdit *>())
                if (edit->echoMode() == QLineEdit::Password) secret = edit;
            QVERIFY(secret);
            QTest::keyClicks(secret, typed);
            AppHarness::shot(page, u"server-set-up-owner"_s);
            pressInPanel(page->window(), u"إعداد"_s);
        };
        setUp(u"not the password"_s);
        QTRY_VERIFY(!form->isBusy() && form->statusLabel()->isVisible());
        QVERIFY2(form->statusLabel()->text().contains(u"لم يُعدّ الأرشيف على الخادم"_s),
            qPrintable(form->statusLabel()->text()));
        QVERIFY2(form->statusLabel()->text().contains(u"رفض الخادم"_s),
            qPrintable(form->statusLabel()->text()));
        QCOMPARE(look(database, u"SELECT to_regclass('mizfar_meta') IS NULL"_s).toBool(), true);

        setUp(password);
        QTRY_VERIFY(!form->isBusy() && form->statusLabel()->text().contains(u"أُعدّت"_s));
        AppHarness::shot(page, u"server-set-up-done"_s);
        QVERIFY2(form->statusLabel()->text().contains(u"لم تُحفظ كلمة مرور المالك"_s),
            qPrintable(form->statusLabel()->text()));
        QCOMPARE(look(database, u"SELECT value FROM mizfar_meta WHERE name = 'roles'"_s).toInt(),
            ServerRoles::latest);
        QCOMPARE(look(database,
                     u"SELECT count(*) FROM pg_roles WHERE rolname = '%1'"_s.arg(
                         ServerRoles::groupRole(database, u"viewer"_s)))
                     .toInt(),
            1);
        QVERIFY(_passwords->kept.isEmpty());
        QVERIFY(!settings().useServer);
        QVERIFY(!AppDatabase::instance().server());
    }

    // The administrator puts the PC on the office's archive: the check says what is there, the
    // save asks first, the password goes to the credential store and the session ends; and
    // back on this PC alone the same way.
    void connectingToTheOfficesArchiveAndBack()
    {
        const QString database = newDatabase();
        ServerAddress address = server().loopback(database, u"page_clerk"_s, u"كلمة سر المكتب"_s);
        QCOMPARE(server().exec(u"CREATE ROLE page_clerk LOGIN PASSWORD 'كلمة سر المكتب'; ALTER "
                               "DATABASE %1 OWNER TO page_clerk"_s.arg(database)),
            QString());
        {
            auto office = otherPC(address);
            await(office->employees().add(person(u"على الخادم"_s)));
        }
        ServerPage *page = openPage();
        ServerForm *form = page->form();
        QCOMPARE(form->form()->choiceField(u"mode"_s)->value(), u"هذا الجهاز فقط"_s);
        type(form, address);
        form->testButton()->click();
        QTRY_VERIFY(form->statusLabel()->text().contains(u"وعليه أرشيف المكتب"_s));
        QVERIFY(form->statusLabel()->text().contains(u"الموظفون: 1"_s));
        AppHarness::shot(page, u"server-page"_s);

        QSignalSpy switched(page, &ServerPage::switched);
        form->saveButton()->click();
        QTRY_VERIFY(ModalOverlay::current(page->window()));
        AppHarness::shot(page, u"server-connect-question"_s);
        pressInPanel(page->window(), u"اتصال"_s);
        QTRY_COMPARE(switched.size(), 1);
        QCOMPARE(AppDatabase::instance().server(), std::optional(address));
        QVERIFY(settings().useServer);
        QCOMPARE(settings().server.password, QString());
        QCOMPARE(_passwords->kept.value(ServerSettings::credentialKey(address)), address.password);
        QVERIFY(!Session::userId());
        QCOMPARE(await(AppDatabase::instance().count(Table::Employees)), 1);

        // Opened again, it knows the server, and keeps its password when none is typed.
        AppHarness::login(*await(AppDatabase::instance().users().get(1)));
        page = openPage();
        form = page->form();
        QCOMPARE(form->form()->choiceField(u"mode"_s)->value(), u"خادم المكتب"_s);
        QCOMPARE(form->form()->textField(u"password"_s)->text(), QString());
        form->testButton()->click();
        QTRY_VERIFY(form->statusLabel()->text().contains(u"وعليه أرشيف المكتب"_s));
        // Another database of the same account on the same server: the same password, and
        // what the test said of the other one is gone once the name changes.
        const QString second = newDatabase();
        QCOMPARE(server().exec(u"ALTER DATABASE %1 OWNER TO page_clerk"_s.arg(second)), QString());
        QTest::keyClicks(form->form()->textField(u"database"_s)->edit(), u"x"_s);
        QVERIFY(form->statusLabel()->isHidden());
        form->form()->textField(u"database"_s)->setText(second);
        form->testButton()->click();
        QTRY_VERIFY(form->statusLabel()->text().contains(u"فارغة"_s));
        QCOMPARE(form->form()->textField(u"password"_s)->errorText(), QString());
        form->form()->textField(u"database"_s)->setText(database);

        form->form()->choiceField(u"mode"_s)->setCurrentData(u"local"_s);
        form->saveButton()->click();
        pressInPanel(page->window(), u"العمل على هذا الجهاز"_s);
        QTRY_VERIFY(!AppDatabase::instance().server());
        QVERIFY(!settings().useServer);
        QVERIFY(_passwords->kept.isEmpty());
        QCOMPARE(await(AppDatabase::instance().count(Table::Employees)), 0);
    }

    // An empty database on the server is offered this PC's archive: moved there whole, and
    // the PC then works on it.
    void anEmptyServerTakesThisPCsArchive()
    {
        await(AppDatabase::instance().employees().add(person(u"من هذا الجهاز"_s)));
        const QString database = newDatabase();
        const ServerAddress address = server().address(database);
        ServerPage *page = openPage();
        ServerForm *form = page->form();
        type(form, address);
        form->testButton()->click();
        QTRY_VERIFY(form->moveButton()->isVisible());
        QVERIFY(form->emptyButton()->isVisible());
        QVERIFY(form->statusLabel()->text().contains(u"فارغة"_s));
        AppHarness::shot(page, u"server-page-empty"_s);

        QSignalSpy switched(page, &ServerPage::switched);
        form->moveButton()->click();
        pressInPanel(page->window(), u"نقل الأرشيف"_s);
        QTRY_COMPARE_WITH_TIMEOUT(switched.size(), 1, 30000);
        QVERIFY(AppDatabase::instance().server());
        QCOMPARE(
            look(database, u"SELECT \"fullName\" FROM employees"_s).toString(), u"من هذا الجهاز"_s);
    }

    // A move whose very last step fails (the credential store refusing the password) leaves
    // this PC on its own archive and the server marked, opened by no PC, as it says; cancelled
    // from any PC the server is an empty database again, and made again once the store takes
    // the password the move is finished, for every PC.
    void aMoveThatCannotSwitchOverLeavesAWayOn()
    {
        await(AppDatabase::instance().employees().add(person(u"من هذا الجهاز"_s)));
        const qint64 here = await(AppDatabase::instance().count(Table::Employees));
        const QString database = newDatabase();
        const ServerAddress address = server().address(database);
        const auto move = [&address]() -> QString {
            try {
                await(ServerAccess::moveTo(address, AppFiles::root()));
                return {};
            } catch (const AppError &e) {
                return e.text();
            }
        };
        const auto opened = [this, &address]() -> QString {
            try {
                auto office = otherPC(address);
                await(office->init());
                return {};
            } catch (const AppError &e) {
                return e.text();
            }
        };
        _passwords->refusing = true;
        const QString said = move();
        for (const QString &part : {u"المخزن مقفل"_s, u"بقي هذا الجهاز يعمل على أرشيفه"_s,
                 u"mizfar --move-to-server"_s, u"mizfar --cancel-move"_s})
            QVERIFY2(said.contains(part), qPrintable(said));
        QVERIFY(!AppDatabase::instance().server());
        QVERIFY(!settings().useServer);
        QVERIFY(_passwords->kept.isEmpty());
        QCOMPARE(await(AppDatabase::instance().count(Table::Employees)), here);
        const QString refused = opened();
        QVERIFY2(refused.contains(u"mizfar --cancel-move"_s), qPrintable(refused));

        // Undone from any PC: an empty database, ready for the move.
        {
            auto office = otherPC(address);
            await(office->backups().abandonMove(address));
        }
        QCOMPARE(look(database,
                     u"SELECT count(*) FROM pg_class WHERE relnamespace = "
                     "current_schema()::regnamespace AND relkind = 'r'"_s)
                     .toInt(),
            0);

        // Cut at the same step again, then made again with the store working: finished.
        QVERIFY(!move().isEmpty());
        QVERIFY(!opened().isEmpty());
        _passwords->refusing = false;
        QCOMPARE(move(), QString());
        QCOMPARE(AppDatabase::instance().server(), std::optional(address));
        QCOMPARE(_passwords->kept.value(ServerSettings::credentialKey(address)), address.password);
        QCOMPARE(
            look(database, u"SELECT count(*) FROM mizfar_meta WHERE name IN ('moving', 'moved')"_s)
                .toInt(),
            0);
        QCOMPARE(opened(), QString());
        QCOMPARE(look(database, u"SELECT count(*) FROM employees"_s).toLongLong(), here);
    }

    // A PC set to the office's server whose move was cancelled meanwhile (from another PC)
    // starts to say that the server holds no archive, and makes nothing there; the choices are
    // then the database page's, the administrator's: this PC's archive moved there, or an empty
    // one started.
    void aServerWhoseMoveWasCancelledIsNotQuietlyMadeANewArchive_data()
    {
        QTest::addColumn<bool>("moveHere");
        QTest::newRow("this PC's archive moved there") << true;
        QTest::newRow("an empty archive started") << false;
    }
    void aServerWhoseMoveWasCancelledIsNotQuietlyMadeANewArchive()
    {
        QFETCH(bool, moveHere);
        await(AppDatabase::instance().employees().add(person(u"من هذا الجهاز"_s)));
        const qint64 here = await(AppDatabase::instance().count(Table::Employees));
        const QString database = newDatabase();
        const ServerAddress address = server().address(database);
        {
            auto office = otherPC(address);
            await(office->employees().add(person(u"على الخادم"_s)));
        }
        await(ServerAccess::switchTo(address));
        // A move made there again, cut, and cancelled from another PC: the server is empty.
        QCOMPARE(server().exec(
                     u"INSERT INTO mizfar_meta (name, value) VALUES ('moving', '1')"_s, database),
            QString());
        {
            auto office = otherPC(address);
            await(office->backups().abandonMove(address));
        }
        const auto tables = [&] {
            return look(database,
                u"SELECT count(*) FROM pg_class WHERE relnamespace = "
                "current_schema()::regnamespace AND relkind = 'r'"_s)
                .toInt();
        };
        QCOMPARE(tables(), 0);

        QString said;
        try {
            await(openDatabase());
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Refused);
            said = e.text();
        }
        for (const QString &part :
            {u"لا أرشيف على خادم المكتب"_s, u"أُلغي نقل الأرشيف"_s, u"«إعدادات الاتصال»"_s})
            QVERIFY2(said.contains(part), qPrintable(said));
        QCOMPARE(tables(), 0);
        // What the connection settings find there: an empty database, offered both.
        QCOMPARE(await(Background::run([address] { return ServerProbe::of(address); })).found,
            ServerProbe::Found::Empty);

        if (moveHere) {
            await(ServerAccess::moveTo(address, AppFiles::root()));
            QCOMPARE(await(AppDatabase::instance().count(Table::Employees)), here);
        } else {
            await(ServerAccess::switchTo(address));
            await(AppDatabase::instance().init());
            QCOMPARE(await(AppDatabase::instance().count(Table::Employees)), 0);
        }
        QCOMPARE(AppDatabase::instance().server(), std::optional(address));
        QVERIFY(tables() > 0);
    }

    // A server without an authority of the office: nothing is sent to it until the
    // administrator accepts its certificate by the fingerprint shown; then the PC connects, and
    // the settings keep that certificate, the only one taken from then on.
    void theServersCertificateIsAcceptedByItsFingerprint()
    {
        const QString database = newDatabase();
        ServerAddress address = server().address(database);
        address.caFile.clear();
        ServerPage *page = openPage();
        ServerForm *form = page->form();
        type(form, address);
        form->testButton()->click();
        QTRY_VERIFY(form->acceptButton()->isVisible());
        QFile pem(server().certificate());
        QVERIFY(pem.open(QIODevice::ReadOnly));
        const QString fingerprint = QString::fromLatin1(
            QSslCertificate(pem.readAll()).digest(QCryptographicHash::Sha256).toHex(':').toUpper());
        QVERIFY2(form->statusLabel()->text().contains(fingerprint),
            qPrintable(form->statusLabel()->text()));
        QVERIFY(form->statusLabel()->text().contains(u"لم تُعتمد هوية الخادم"_s));
        QVERIFY(!form->moveButton()->isVisible());
        AppHarness::shot(page, u"server-page-certificate"_s);

        form->acceptButton()->click();
        QTRY_VERIFY(form->emptyButton()->isVisible());
        QVERIFY(!form->acceptButton()->isVisible());
        QSignalSpy switched(page, &ServerPage::switched);
        form->emptyButton()->click();
        pressInPanel(page->window(), u"اتصال"_s);
        QTRY_COMPARE_WITH_TIMEOUT(switched.size(), 1, 30000);
        const ServerSettings saved = settings();
        QVERIFY(saved.useServer);
        QCOMPARE(saved.server.caFile, QString());
        QFile kept(saved.server.acceptedCertificate);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLatin1(QSslCertificate(kept.readAll())
                                         .digest(QCryptographicHash::Sha256)
                                         .toHex(':')
                                         .toUpper()),
            fingerprint);
        QVERIFY(AppDatabase::instance().server());
    }

    // The server shows another certificate than the one accepted for it: refused as a change
    // of the server's identity, with the new fingerprint offered to be accepted in its place.
    void aChangedCertificateIsRefusedAndTheNewOneOffered()
    {
        const QString database = newDatabase();
        QTemporaryDir elsewhere;
        QCOMPARE(PgServer::makeCertificate(elsewhere.path(), u"earlier"_s), QString());
        ServerSettings earlier;
        earlier.useServer = true;
        earlier.server = server().address(database);
        earlier.server.caFile.clear();
        earlier.server.acceptedCertificate = elsewhere.filePath(u"earlier.crt"_s);
        earlier.server.password.clear();
        earlier.save(AppDatabase::defaultFolder());
        _passwords->kept.insert(
            ServerSettings::credentialKey(earlier.server), PgServer::password());

        ServerPage *page = openPage();
        ServerForm *form = page->form();
        QCOMPARE(form->form()->textField(u"caFile"_s)->text(), QString());
        form->testButton()->click();
        QTRY_VERIFY(form->acceptButton()->isVisible());
        QVERIFY2(form->statusLabel()->text().contains(u"تغيّرت هوية الخادم"_s),
            qPrintable(form->statusLabel()->text()));
        QFile pem(server().certificate());
        QVERIFY(pem.open(QIODevice::ReadOnly));
        QVERIFY(form->statusLabel()->text().contains(
            QString::fromLatin1(QSslCertificate(pem.readAll())
                                    .digest(QCryptographicHash::Sha256)
                                    .toHex(':')
                                    .toUpper())));
        QVERIFY(!form->emptyButton()->isVisible());

        form->acceptButton()->click();
        QTRY_VERIFY(form->emptyButton()->isVisible());
    }

    // A password the server refuses is said in red under the buttons, and nothing changes.
    void aRefusedPasswordChangesNothing()
    {
        const QString database = newDatabase();
        QCOMPARE(server().exec(u"CREATE ROLE page_other LOGIN PASSWORD 'right'"_s), QString());
        ServerPage *page = openPage();
        ServerForm *form = page->form();
        type(form, server().loopback(database, u"page_other"_s, u"wrong"_s));
        form->saveButton()->click();
        QTRY_VERIFY(form->statusLabel()->text().contains(u"رفض الخادم"_s));
        QVERIFY(form->statusLabel()->styleSheet().contains(Theme::colors().error.name()));
        QVERIFY(!AppDatabase::instance().server());
        QVERIFY(!settings().useServer);
        QVERIFY(_passwords->kept.isEmpty());
    }

    // Two clerks on one personnel file: the second save is refused with the reason, the form
    // stays open with what was typed, and nothing of it is written.
    void aSaveOverAnotherClerksEditIsRefused()
    {
        const QString database = newDatabase();
        const ServerAddress address = server().address(database);
        await(AppDatabase::instance().useServer(address));
        const qint64 id = await(AppDatabase::instance().employees().add(person(u"سعاد"_s)));
        auto *form = new EmployeeFormPage(*await(AppDatabase::instance().employees().get(id)));
        Navigator *nav = AppHarness::window(new QWidget);
        [](Navigator *n, QWidget *f) -> QCoro::Task<> { co_await n->push(f); }(nav, form);
        auto other = otherPC(address);
        Row theirs = person(u"سعاد"_s);
        theirs.set(u"jobTitle"_s, u"محاسبة"_s);
        await(other->employees().update(id, theirs, *await(other->employees().get(id))));

        form->textField(u"jobTitle"_s)->setText(u"مديرة"_s);
        form->topSaveButton()->click();
        MessageBar *bar = MessageBar::of(form);
        QTRY_VERIFY(bar->isShowing());
        QCOMPARE(bar->showing()->text,
            u"تعذر الحفظ: عدّل مستخدم آخر هذا السجل أثناء تحريرك؛ أعد فتحه لترى التعديل"_s);
        QCOMPARE(nav->top(), form);
        QCOMPARE(form->textField(u"jobTitle"_s)->text(), u"مديرة"_s);
        QCOMPARE(
            (*await(AppDatabase::instance().employees().get(id))).text(u"jobTitle"_s), u"محاسبة"_s);
        AppHarness::shot(form, u"concurrent-edit-refused"_s);
    }

    // The employees list on screen shows what another PC adds, without being asked.
    void aListFollowsAnotherPC()
    {
        const QString database = newDatabase();
        const ServerAddress address = server().address(database);
        await(AppDatabase::instance().useServer(address));
        await(AppDatabase::instance().employees().add(person(u"الأول"_s)));
        auto *page = new EmployeesPage;
        AppHarness::window(page);
        QTRY_COMPARE(page->rows().size(), 1);
        auto other = otherPC(address);
        await(other->employees().add(person(u"من جهاز آخر"_s)));
        QTRY_COMPARE(page->rows().size(), 2);
        QCOMPARE(page->rows().first().text(u"fullName"_s), u"من جهاز آخر"_s);
        AppHarness::shot(page, u"list-follows-another-pc"_s);
    }

    // At start-up without the server: the page tries again by itself while the administrator
    // looks at the settings too, and at once when asked.
    void theUnreachablePageKeepsTrying()
    {
        auto *page = new ServerUnreachablePage(u"لا يجيب الخادم"_s, true);
        QSignalSpy loaded(page->form(), &ServerForm::loaded);
        QSignalSpy retried(page, &ServerUnreachablePage::retry);
        AppHarness::window(page);
        QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
        QVERIFY(page->form()->isVisible());
        QTRY_VERIFY(!loaded.isEmpty());
        AppHarness::shot(page, u"server-unreachable"_s);
        QVERIFY(retried.wait((ServerUnreachablePage::retrySeconds + 5) * 1000));
        page->failedAgain(u"رفض الخادم كلمة المرور"_s, false);
        QCOMPARE(page->reasonLabel()->text(), u"رفض الخادم كلمة المرور"_s);
        QTest::mouseClick(page->retryButton(), Qt::LeftButton);
        QCOMPARE(retried.size(), 2);
    }
};

QTEST_MAIN(ServerPageTest)
#include "tst_server_page.moc"
