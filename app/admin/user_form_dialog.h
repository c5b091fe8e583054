#pragma once

#include "core/dialog_card.h"
#include "data/row.h"

#include <QCoroTask>
#include <optional>

class BusyButton;
class ChoiceField;
class FieldForm;
class SwitchField;
class TextField;

// Creates an account or edits one: full name, user name, password, role, and whether it may log
// in. A typed password is stored in the salted slow form that login checks; an empty one on an
// edit keeps the stored password.
class UserFormDialog : public DialogCard
{
    Q_OBJECT

public:
    // Shows the dialog over `context`; true once the account was saved.
    static QCoro::Task<bool> run(QWidget *context, std::optional<Row> account);

    explicit UserFormDialog(std::optional<Row> account, QWidget *parent = nullptr);

    QCoro::Task<> save();

    bool isSaving() const { return _saving; }
    TextField *fullNameField() const;
    TextField *userNameField() const;
    TextField *passwordField() const;
    ChoiceField *roleField() const;
    SwitchField *activeField() const;
    BusyButton *saveButton() const { return _save; }

    static inline const QString shortPassword
        = QStringLiteral("كلمة المرور للمستخدم الجديد يجب ألا تقل عن 6 أحرف.");
    static inline const QString lastAdministrator
        = QStringLiteral("لا يمكن حفظ هذا التعديل: يجب أن يبقى حساب فعال واحد على الأقل بدور "
                         "مدير النظام.");

private:
    // Whether saving these values would leave no active administrator.
    QCoro::Task<bool> removesLastAdministrator(const QString &role, bool active) const;

    std::optional<Row> _account;
    FieldForm *_form;
    BusyButton *_save;
    bool _saving = false;
};
