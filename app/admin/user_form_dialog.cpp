/*
 * Builds the account form and writes its result as a new or an updated row. Whether an account was
 * passed in decides the title, the password's label, the password check and the kind of write.
 * Saving copies the form's values first, then asks whether the change would remove the last active
 * administrator, then hashes a typed password in the background and writes the row. The dialog may
 * be destroyed during any of these waits, so a QPointer is checked before its members are used
 * again. Only a successful write closes it as accepted; after a failure it stays open with what
 * was typed.
 */
#include "user_form_dialog.h"

#include "core/async.h"
#include "core/button.h"
#include "core/field_form.h"
#include "core/field_frame.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/page_shell.h"
#include "core/switch_field.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/background.h"
#include "data/date_text.h"
#include "data/passwords.h"
#include "data/user_store.h"
#include "user_roles.h"

#include <QCoroFuture>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The password is not marked required in either case: on an edit, empty means no change, and for a
// new account save() checks the length itself.
QList<FieldDefinition> accountFields(bool isNew)
{
    using Kind = FieldDefinition::Kind;
    const QString required = u"مطلوب"_s;
    return {
        {.column = u"fullName"_s,
            .label = u"الاسم الكامل"_s,
            .required = true,
            .requiredText = required},
        {.column = u"username"_s,
            .label = u"اسم المستخدم"_s,
            .required = true,
            .requiredText = required},
        {.column = u"password"_s,
            .label = isNew ? u"كلمة المرور"_s : u"كلمة مرور جديدة (اتركها فارغة لعدم التغيير)"_s,
            .kind = Kind::Password},
        // Filled with the four roles, each holding its stored value.
        {.column = u"role"_s, .label = u"الدور والصلاحية"_s, .kind = Kind::Choice},
        {.column = u"active"_s, .label = u"الحساب فعال"_s, .kind = Kind::Switch},
    };
}

} // namespace

// Accepted comes from the end of a successful save(), so cancelling gives false and the caller
// need not reload.
QCoro::Task<bool> UserFormDialog::run(QWidget *context, std::optional<Row> account)
{
    co_return co_await ModalOverlay::run(context, new UserFormDialog(std::move(account)))
        == DialogResult::Accepted;
}

// The title reads the parameter before it is moved; the fields read the member after. This relies
// on _account being declared before _form in the class.
UserFormDialog::UserFormDialog(std::optional<Row> account, QWidget *parent)
    : DialogCard(account ? u"تعديل المستخدم"_s : u"إضافة مستخدم"_s, parent)
    , _account(std::move(account))
    , _form(new FieldForm(accountFields(!_account), this))
    , _save(new BusyButton(Icons::icon(u"save"_s, Theme::colors().onPrimary), u"حفظ"_s))
{
    setObjectName(u"userFormDialog"_s);
    setMaximumCardWidth(560 + 48);

    // The long label is what the clerk sees, and the key is the value that is read back and
    // stored.
    QList<std::pair<QString, QVariant>> roles;
    for (const UserRoles::Role &role : UserRoles::all())
        roles.append({role.formLabel, role.key});
    roleField()->setOptions(roles);
    _form->load(_account);
    // A new account, or one whose stored role is null, starts with the viewer's role.
    const QString role
        = _account && !_account->isNull(u"role"_s) ? _account->text(u"role"_s) : UserRoles::viewer;
    roleField()->setCurrentData(role);
    // A stored role outside the four is shown as the viewer's until another is chosen.
    if (roleField()->currentData().toString() != role)
        roleField()->setCurrentData(UserRoles::viewer);

    auto *form = new QWidget;
    form->setObjectName(u"scrollBody"_s);
    auto *v = new QVBoxLayout(form);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    _form->addTo(v);
    auto *scroll = verticalScrollArea(form);
    // The form asks for its own height plus 8, up to 420: a hint of 300 gives 308, and one of 500
    // gives 420 with the rest reached by scrolling.
    scroll->setMinimumSize(560, qMin(form->sizeHint().height() + 8, 420));
    content()->addWidget(scroll);

    addButton(u"إلغاء"_s, DialogResult::Cancelled, u"text"_s)->setObjectName(u"cancelButton"_s);
    _save->setObjectName(u"saveButton"_s);
    _save->setProperty("variant", u"filled"_s);
    addActionButton(_save);
    connect(_save, &QPushButton::clicked, this, [this]() { launch(save(), u"save account"_s); });
    // A stray Escape or click beside the dialog never loses what was typed.
    setUnsavedCheck([this] { return _form->isChanged(); });
}

// This accessor and the four after it find their field by the column name given in
// accountFields(), so a name must be changed in both places.
TextField *UserFormDialog::fullNameField() const
{
    return _form->textField(u"fullName"_s);
}

TextField *UserFormDialog::userNameField() const
{
    return _form->textField(u"username"_s);
}

TextField *UserFormDialog::passwordField() const
{
    return _form->textField(u"password"_s);
}

ChoiceField *UserFormDialog::roleField() const
{
    return _form->choiceField(u"role"_s);
}

SwitchField *UserFormDialog::activeField() const
{
    return _form->switchField(u"active"_s);
}

// Answers without a query unless the account was an active administrator when opened and would
// stop being one. For such an account changed to viewer, a count of 0 others gives true and a
// count of 1 gives false. Nothing of the dialog is read after the await.
QCoro::Task<bool> UserFormDialog::removesLastAdministrator(const QString &role, bool active) const
{
    if (!_account) co_return false; // a new account takes no administrator away
    // An account whose `active` is null counts as active here, so the check is still made for it.
    const bool wasActiveAdmin = _account->text(u"role"_s) == UserRoles::admin
        && _account->integer(u"active"_s).value_or(1) == 1;
    if (!wasActiveAdmin || (role == UserRoles::admin && active)) co_return false;
    const qint64 others = co_await AppDatabase::instance().users().otherActiveAdministrators(
        _account->integer(u"id"_s).value_or(-1));
    co_return others == 0;
}

QCoro::Task<> UserFormDialog::save()
{
    // A second press while a save runs would create the account twice.
    if (_saving || !_form->validate()) co_return;
    QPointer<UserFormDialog> self(this);
    // All input is taken before the first await, so typing during the save does not alter what is
    // written.
    const Row values = _form->values();
    const QString userName = values.text(u"username"_s);
    const QString role = values.text(u"role"_s);
    const bool active = values.integer(u"active"_s) == 1;
    // No value means that the password was left empty, and no hash is then put in the row.
    const std::optional<QString> password
        = values.isNull(u"password"_s) ? std::nullopt : std::optional(values.text(u"password"_s));
    // A missing password counts as length 0; five characters are refused and six pass.
    if (!_account && password.value_or(QString()).size() < 6) {
        showSnack(this, shortPassword, true);
        co_return;
    }

    // No await lies between the test of _saving and this line, so a second press cannot slip in
    // between.
    _saving = true;
    _save->setBusy(true);
    // Three outcomes: true refuses the change, false lets it go on, and no value means that the
    // query failed.
    const std::optional<bool> lastAdmin = co_await attempt(this,
        u"تعذر حفظ المستخدم، ربما اسم المستخدم مكرر.\n"_s, removesLastAdministrator(role, active));
    if (!self) co_return;
    // A failed query also stops the save, since the answer is unknown. attempt() has shown that
    // error already, so the administrator message is kept for a real true.
    if (lastAdmin.value_or(true)) {
        if (lastAdmin) showSnack(this, lastAdministrator, true);
        _saving = false;
        _save->setBusy(false);
        co_return;
    }

    Row row {{u"username"_s, userName}, {u"fullName"_s, values.text(u"fullName"_s)},
        {u"role"_s, role}, {u"active"_s, qint64(active ? 1 : 0)}};
    const std::optional<qint64> id
        = _account ? _account->integer(u"id"_s) : std::optional<qint64>();
    // The slow salted hash, as login checks it, made off the UI thread.
    const auto write = [](Row r, std::optional<QString> typed, std::optional<qint64> existing,
                           std::optional<Row> opened) -> QCoro::Task<> {
        // The lambda captures nothing and takes its data by value, so the coroutine owns all it
        // needs and the write can finish after the dialog has gone.
        if (typed)
            r.set(u"passwordHash"_s,
                co_await Background::run([p = *typed]() { return Passwords::hash(p); }));
        UserStore &users = AppDatabase::instance().users();
        if (!existing) {
            r.set(u"createdAt"_s, DateText::now());
            co_await users.add(r, typed);
        } else {
            co_await users.update(*existing, r, std::move(opened), typed);
        }
    };
    // The outcome is kept in locals, which outlive the dialog; the messages below need it to exist
    // still.
    QString failure;
    bool takenName = false;
    try {
        co_await write(std::move(row), password, id, _account);
    } catch (const AppError &e) {
        // This handler comes first because it reads the error's kind, which tells a taken user
        // name from other failures.
        failure = e.text();
        takenName = e.kind() == AppError::Kind::Duplicate;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    const bool saved = failure.isEmpty();
    if (self && !saved) {
        showSnack(this, u"تعذر حفظ المستخدم، ربما اسم المستخدم مكرر.\n"_s + failure, true);
        // Marked where it is to be mended, as a repeated staff number is.
        if (takenName) {
            TextField *name = _form->textField(u"username"_s);
            name->setErrorText(u"اسم المستخدم مستخدم لحساب آخر"_s);
            FieldForm::showField(name);
        }
    }
    if (!self) co_return;
    // Reset after a failure too, so that the corrected form can be saved again.
    _saving = false;
    _save->setBusy(false);
    if (saved) ModalOverlay::finish(this, DialogResult::Accepted);
}
