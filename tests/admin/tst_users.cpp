// Accounts and the audit log, through the real pages over the real database.
#include "admin/audit_page.h"
#include "admin/settings_page.h"
#include "admin/user_form_dialog.h"
#include "admin/users_page.h"
#include "app_harness.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/field_form.h"
#include "core/field_frame.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/switch_field.h"
#include "data/app_database.h"
#include "data/audit_store.h"
#include "data/date_text.h"
#include "data/passwords.h"
#include "data/session.h"
#include "data/settings_store.h"
#include "data/user_store.h"
#include "side_connection.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

AppDatabase &db()
{
    return AppDatabase::instance();
}

Row account(const QString &username)
{
    for (const Row &row : await(db().users().list()))
        if (row.text(u"username"_s) == username) return row;
    return Row();
}

Rows auditLog()
{
    return await(db().all(Table::AuditLog, u"id"_s, AppDatabase::SortOrder::Ascending));
}

} // namespace

class UsersTest : public QObject
{
    Q_OBJECT

    UsersPage *page = nullptr;

    // Opens the form from the page, for a new account (-1) or for the card at `row`.
    UserFormDialog *openForm(int row = -1)
    {
        if (row < 0)
            page->findChild<QPushButton *>(u"addButton"_s)->click();
        else
            page->list()->trigger(row, u"edit"_s);
        UserFormDialog *dialog = nullptr;
        [&] { QTRY_VERIFY((dialog = page->window()->findChild<UserFormDialog *>())); }();
        return dialog;
    }
    // Fills the form and presses "حفظ"; waits until the dialog closed or the bar speaks.
    void submit(UserFormDialog *dialog)
    {
        QPointer<UserFormDialog> open(dialog); // a saved dialog closes and goes away
        dialog->saveButton()->click();
        QTRY_VERIFY(!open || !open->isSaving());
    }
    QString barText() const
    {
        MessageBar *bar = MessageBar::of(page);
        return bar->showing() ? bar->showing()->text : QString();
    }
    void fill(UserFormDialog *d, const QString &name, const QString &user, const QString &password,
        const QString &role = {}, std::optional<bool> active = std::nullopt)
    {
        d->fullNameField()->setText(name);
        d->userNameField()->setText(user);
        d->passwordField()->setText(password);
        if (!role.isEmpty()) d->roleField()->setCurrentData(role);
        if (active) d->activeField()->setChecked(*active);
    }

private slots:
    void initTestCase() { AppHarness::start(); }
    void init()
    {
        AppHarness::reset();
        AppHarness::login(account(u"admin"_s));
        page = new UsersPage;
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
    }

    void newAccountNeedsSixCharactersAndLogsIn()
    {
        UserFormDialog *d = openForm();
        QCOMPARE(d->passwordField()->label(), u"كلمة المرور"_s);
        QCOMPARE(d->roleField()->combo()->count(), 4);
        QCOMPARE(d->roleField()->value(), u"مشاهدة وتقارير فقط"_s);
        QVERIFY(d->activeField()->isChecked());
        QCOMPARE(d->passwordField()->edit()->echoMode(), QLineEdit::Password);
        // Hidden as "•" by the field's own style, which keeps the editor transparent so the
        // label resting inside the empty field shows.
        QVERIFY(d->passwordField()->edit()->styleSheet().contains(u"background: transparent"_s));
        QVERIFY(d->passwordField()->edit()->styleSheet().contains(
            u"lineedit-password-character: 8226"_s));

        // Validation only on save: both names are required.
        d->saveButton()->click();
        QCOMPARE(d->fullNameField()->errorText(), u"مطلوب"_s);
        QCOMPARE(d->userNameField()->errorText(), u"مطلوب"_s);

        fill(d, u"  سعاد كريم  "_s, u"  suad "_s, u"12345"_s, u"hr"_s);
        submit(d);
        QCOMPARE(barText(), UserFormDialog::shortPassword);
        QCOMPARE(await(db().count(Table::Users)), 1);
        QVERIFY(ModalOverlay::current(page->window()));

        // Six characters, spaces kept: saved, names trimmed, and able to log in.
        d->passwordField()->setText(u" 1234 "_s);
        submit(d);
        QTRY_VERIFY(!ModalOverlay::current(page->window()));
        const Row saved = account(u"suad"_s);
        QCOMPARE(saved.text(u"fullName"_s), u"سعاد كريم"_s);
        QCOMPARE(saved.text(u"role"_s), u"hr"_s);
        QCOMPARE(saved.integer(u"active"_s), qint64(1));
        QVERIFY(saved.text(u"passwordHash"_s) != AppDatabase::_hash(u" 1234 "_s));
        QVERIFY(Passwords::verify(u" 1234 "_s, saved.text(u"passwordHash"_s)));
        QVERIFY(await(db().login(u"suad"_s, u" 1234 "_s)));
        QVERIFY(!await(db().login(u"suad"_s, u"1234"_s)));

        const Rows log = auditLog();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text(u"action"_s), u"إضافة"_s);
        QCOMPARE(log[0].text(u"entity"_s), u"المستخدمون"_s);
        QCOMPARE(log[0].integer(u"entityId"_s), saved.integer(u"id"_s));
        QCOMPARE(log[0].text(u"details"_s), u"إضافة المستخدم suad"_s);

        // The list reloads, newest first.
        QTRY_COMPARE(page->rows().size(), 2);
        QCOMPARE(page->list()->cards()->card(0).title, u"سعاد كريم"_s);
        QCOMPARE(page->list()->cards()->card(0).subtitle,
            QStringList {u"suad • الموارد البشرية • فعال"_s});
        QCOMPARE(page->list()->cards()->card(0).icon, u"person"_s);
        QCOMPARE(page->list()->cards()->card(1).icon, u"admin_panel_settings"_s);
        AppHarness::shot(page, u"users"_s);
    }

    void editKeepsOrSetsThePassword()
    {
        AppHarness::addUser(u"clerk"_s, u"old-secret"_s, u"viewer"_s);
        await(page->load());
        // An empty password keeps the stored one; the switch off stops the account.
        UserFormDialog *d = openForm(0);
        QCOMPARE(d->passwordField()->label(), u"كلمة مرور جديدة (اتركها فارغة لعدم التغيير)"_s);
        QCOMPARE(d->userNameField()->text(), u"clerk"_s);
        QVERIFY(d->passwordField()->text().isEmpty());
        const QString before = account(u"clerk"_s).text(u"passwordHash"_s);
        d->activeField()->setChecked(false);
        AppHarness::shot(page, u"user-form-edit"_s);
        submit(d);
        QTRY_VERIFY(!ModalOverlay::current(page->window()));
        QCOMPARE(account(u"clerk"_s).text(u"passwordHash"_s), before);
        QCOMPARE(account(u"clerk"_s).integer(u"active"_s), qint64(0));
        QVERIFY(!await(db().login(u"clerk"_s, u"old-secret"_s))); // switched off
        QTRY_COMPARE(
            page->list()->cards()->card(0).subtitle.first(), u"clerk • مشاهدة وتقارير • موقوف"_s);
        QCOMPARE(auditLog().last().text(u"details"_s), u"تعديل المستخدم clerk"_s);

        // One character is enough for a changed password.
        d = openForm(0);
        d->passwordField()->setText(u"x"_s);
        d->activeField()->setChecked(true);
        // Enter in a field presses the dialog's "حفظ".
        QTest::keyClick(d->passwordField()->edit(), Qt::Key_Return);
        QTRY_VERIFY(!ModalOverlay::current(page->window()));
        QVERIFY(await(db().login(u"clerk"_s, u"x"_s)));
    }

    void duplicateNameIsRefusedAndChangesNothing()
    {
        AppHarness::addUser(u"first"_s, u"secret1"_s, u"hr"_s);
        await(page->load());
        const Row admin = account(u"admin"_s);
        UserFormDialog *d = openForm();
        fill(d, u"آخر"_s, u"first"_s, u"secret2"_s);
        submit(d);
        QVERIFY(barText().startsWith(u"تعذر حفظ المستخدم، ربما اسم المستخدم مكرر.\n"_s));
        QCOMPARE(barText(),
            u"تعذر حفظ المستخدم، ربما اسم المستخدم مكرر.\nاسم المستخدم مستخدم لحساب آخر"_s);
        QVERIFY(ModalOverlay::current(page->window())); // the dialog stays open
        // The name is marked where it is to be mended, and the keyboard is there.
        QCOMPARE(d->userNameField()->errorText(), u"اسم المستخدم مستخدم لحساب آخر"_s);
        QCOMPARE(QApplication::focusWidget(), d->userNameField()->edit());
        QCOMPARE(await(db().count(Table::Users)), 2);
        QVERIFY(await(db().login(u"first"_s, u"secret1"_s)));
        QCOMPARE(account(u"admin"_s), admin);

        // Text that would be SQL if pasted is stored as it was typed and touches nothing else.
        d->userNameField()->setText(u"x'); DELETE FROM users; --"_s);
        d->fullNameField()->setText(u"'; UPDATE users SET role = 'admin'; --"_s);
        submit(d);
        QTRY_VERIFY(!ModalOverlay::current(page->window()));
        QCOMPARE(account(u"x'); DELETE FROM users; --"_s).text(u"fullName"_s),
            u"'; UPDATE users SET role = 'admin'; --"_s);
        QCOMPARE(await(db().count(Table::Users)), 3);
        QCOMPARE(account(u"first"_s).text(u"role"_s), u"hr"_s);
    }

    void unknownRoleReadsAsViewer()
    {
        AppHarness::addUser(u"odd"_s, u"secret1"_s, u"Admin"_s);
        await(page->load());
        QCOMPARE(page->list()->cards()->card(0).subtitle.first(), u"odd • مشاهدة وتقارير • فعال"_s);
        QCOMPARE(page->list()->cards()->card(0).icon, u"person"_s);
    }

    void theLastActiveAdministratorStays_data()
    {
        QTest::addColumn<bool>("own"); // the logged-in administrator's own account
        QTest::addColumn<bool>("switchOff"); // otherwise: demoted to viewer
        QTest::newRow("own account switched off") << true << true;
        QTest::newRow("own account demoted") << true << false;
        QTest::newRow("the only other administrator switched off") << false << true;
        QTest::newRow("the only other administrator demoted") << false << false;
    }
    void theLastActiveAdministratorStays()
    {
        QFETCH(bool, own);
        QFETCH(bool, switchOff);
        if (!own) {
            // The seeded administrator is switched off: "boss" is the only active one.
            SideConnection(db().path())
                .exec(u"UPDATE users SET active = 0 WHERE username = 'admin'"_s);
            AppHarness::addUser(u"boss"_s, u"secret1"_s, u"admin"_s);
        }
        await(page->load());
        const QString name = own ? u"admin"_s : u"boss"_s;
        const Row before = account(name);
        const int row = own ? int(page->rows().size()) - 1 : 0;
        UserFormDialog *d = openForm(row);
        QCOMPARE(d->userNameField()->text(), name);
        if (switchOff)
            d->activeField()->setChecked(false);
        else
            d->roleField()->setCurrentData(u"viewer"_s);
        submit(d);
        QCOMPARE(barText(), UserFormDialog::lastAdministrator);
        QVERIFY(ModalOverlay::current(page->window()));
        QCOMPARE(account(name), before);
        QVERIFY(auditLog().isEmpty());
        if (own) AppHarness::shot(page, u"user-last-admin"_s);

        // With a second active administrator the same change is allowed.
        AppHarness::addUser(u"deputy"_s, u"secret1"_s, u"admin"_s);
        submit(d);
        QTRY_VERIFY(!ModalOverlay::current(page->window()));
        QCOMPARE(account(name).integer(u"active"_s), qint64(switchOff ? 0 : 1));
        QCOMPARE(account(name).text(u"role"_s), switchOff ? u"admin"_s : u"viewer"_s);
    }

    // The days given to reply, by priority: shown as they stand (the usual ones at first),
    // checked as whole days from none to ten years, saved with one audit record, and shown
    // again as saved.
    void replyDaysAreSetOnTheSettingsPage()
    {
        auto *settings = new SettingsPage;
        AppHarness::window(settings);
        QTRY_VERIFY(!settings->isLoading());
        TextField *urgent = settings->form()->textField(u"replyDays.urgent"_s);
        TextField *ordinary = settings->form()->textField(u"replyDays.normal"_s);
        QCOMPARE(urgent->text(), u"3"_s);
        QCOMPARE(ordinary->text(), u"14"_s);
        QCOMPARE(urgent->label(), u"مهلة الرد على الكتاب «عاجل» بالأيام"_s);
        AppHarness::shot(settings, u"settings-settings"_s);

        const qint64 records = await(db().count(Table::AuditLog));
        for (const QString &bad : {u"-1"_s, u"ثلاثة"_s, u"3651"_s, u"2.5"_s}) {
            urgent->setText(bad);
            settings->saveButton()->click();
            QCOMPARE(urgent->errorText(), u"أدخل عدداً صحيحاً من 0 إلى 3650"_s);
        }
        urgent->setText(QString());
        settings->saveButton()->click();
        QCOMPARE(urgent->errorText(), u"مطلوب"_s);
        QCOMPARE(await(db().count(Table::AuditLog)), records);

        urgent->setText(u" 2 "_s);
        urgent->edit()->setFocus();
        QTest::keyClick(urgent->edit(), Qt::Key_Return); // Enter saves, as the button does
        QTRY_VERIFY(MessageBar::of(settings)->isShowing());
        QCOMPARE(MessageBar::of(settings)->showing()->text, u"تم حفظ الإعدادات."_s);
        QCOMPARE(await(db().settings().all()).value(u"replyDays.urgent"_s), u"2"_s);
        const Rows log = await(db().auditLog().list(1));
        QCOMPARE(log.first().text(u"entity"_s), u"الإعدادات"_s);
        QCOMPARE(log.first().text(u"details"_s),
            u"مهل الرد بالأيام: عاجل 2، سري وعاجل 3، سري 7، اعتيادي 14"_s);
        QCOMPARE(await(db().count(Table::AuditLog)), records + 1);

        // A kind of document's lead time, thirty days unless set; only a changed one is told.
        TextField *cards = settings->form()->textField(u"expiryLead.وثيقة شخصية"_s);
        QCOMPARE(cards->label(), u"«وثيقة شخصية»: أيام التنبيه"_s);
        QCOMPARE(cards->text(), u"30"_s);
        // Every bad field says so at once, and the keyboard is on the first.
        cards->setText(u"3651"_s);
        urgent->setText(u"-5"_s);
        settings->saveButton()->click();
        QCOMPARE(cards->errorText(), u"أدخل عدداً صحيحاً من 0 إلى 3650"_s);
        QCOMPARE(urgent->errorText(), u"أدخل عدداً صحيحاً من 0 إلى 3650"_s);
        QVERIFY(urgent->isAncestorOf(QApplication::focusWidget()));
        urgent->setText(u"2"_s);
        cards->setText(u"60"_s);
        settings->saveButton()->click();
        QTRY_COMPARE(await(db().auditLog().list(1)).first().text(u"details"_s),
            u"مهل الرد بالأيام: عاجل 2، سري وعاجل 3، سري 7، اعتيادي 14؛ أيام التنبيه قبل "
            "انتهاء الوثائق: وثيقة شخصية 60"_s);
        QCOMPARE(await(db().settings().all()).value(u"expiryLead.وثيقة شخصية"_s), u"60"_s);

        // Shown again as saved, when the settings comes back.
        auto *again = new SettingsPage;
        AppHarness::window(again);
        QTRY_VERIFY(!again->isLoading());
        QCOMPARE(again->form()->textField(u"replyDays.urgent"_s)->text(), u"2"_s);
        QCOMPARE(again->form()->textField(u"expiryLead.وثيقة شخصية"_s)->text(), u"60"_s);
    }

    void auditPageShowsTheNewestThousand()
    {
        // 1001 entries in one statement's worth of inserts, and one without a user or details.
        QStringList values;
        for (int i = 1; i <= 1001; ++i)
            values.append(
                u"(1, 'مدير النظام', 'إضافة', 'الموظفون', %1, 'تفصيل %1', '2024-05-01T14:07:59.999')"_s
                    .arg(i));
        {
            SideConnection side(db().path());
            side.exec(u"INSERT INTO audit_log (userId, userName, action, entity, entityId, "
                      "details, createdAt) VALUES "_s
                + values.join(u','));
            side.exec(u"INSERT INTO audit_log (action, entity, createdAt) "
                      "VALUES ('نسخ احتياطي', 'النظام', 'not a date')"_s);
        }
        auto *audit = new AuditPage;
        AppHarness::window(audit);
        QTRY_VERIFY(!audit->isLoading());
        QCOMPARE(audit->rows().size(), 1000);
        const CardListModel *cards = audit->list()->cards();
        QCOMPARE(cards->card(0).title, u"نسخ احتياطي — النظام"_s);
        QCOMPARE(cards->card(0).subtitle,
            (QStringList {u"— • "_s + isolated(u"not a date"_s), QString()}));
        QCOMPARE(cards->card(0).icon, u"history"_s);
        QCOMPARE(cards->card(1).title, u"إضافة — الموظفون"_s);
        QCOMPARE(cards->card(1).subtitle,
            (QStringList {u"مدير النظام • "_s + isolated(u"2024-05-01 14:07"_s), u"تفصيل 1001"_s}));
        QCOMPARE(audit->rows().last().integer(u"entityId"_s), qint64(3)); // 1 and 2 left out
        QVERIFY(cards->card(0).actions.isEmpty());
        AppHarness::shot(audit, u"audit"_s);

        // A refresh keeps the list on screen until the new rows are in.
        await(db().audit(u"تسجيل خروج"_s, u"المستخدمون"_s, qint64(1), u"تسجيل خروج"_s));
        QList<bool> listShownWhileLoading;
        connect(audit, &RecordListPage::loadingChanged, audit, [&](bool loading) {
            if (loading) listShownWhileLoading.append(audit->list()->isVisible());
        });
        audit->findChild<QToolButton *>(u"refreshButton"_s)->click();
        QTRY_COMPARE(cards->card(0).title, u"تسجيل خروج — المستخدمون"_s);
        QCOMPARE(listShownWhileLoading, QList<bool> {true});
    }
};

QTEST_MAIN(UsersTest)
#include "tst_users.moc"
