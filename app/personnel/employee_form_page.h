#pragma once

#include "core/full_page.h"
#include "data/row.h"

#include <QCoroTask>
#include <optional>

class Button;
class ChoiceField;
class DateField;
class EmployeeAvatar;
class FieldForm;
class TextField;

// Adds an employee (no row) or edits one (the row): every personal and job field, the option
// lists, the dates and a photo copied into the archive folder. Closes with true after a save.
class EmployeeFormPage : public FullPage
{
    Q_OBJECT

public:
    // Opens the form over `context`: true once the employee was saved.
    static QCoro::Task<bool> run(QWidget *context, std::optional<Row> row);

    explicit EmployeeFormPage(std::optional<Row> row, QWidget *parent = nullptr);
    // Photos chosen here that the saved file does not name (or all of them, when nothing was
    // saved) leave the archive with the page.
    ~EmployeeFormPage() override;

    QCoro::Task<> save();
    QCoro::Task<> pickPhoto();

    TextField *textField(const QString &column) const;
    DateField *dateField(const QString &column) const;
    ChoiceField *choiceField(const QString &column) const;
    QWidget *spouseCell() const;
    std::optional<QString> photoPath() const;
    bool isSaving() const { return _saving; }
    Button *topSaveButton() const { return _topSave; }
    Button *bottomSaveButton() const { return _bottomSave; }

    // The row written on save, in the order the table columns are written.
    Row buildRow(const QString &now) const;

signals:
    void savingChanged(bool saving);

protected:
    bool hasUnsavedChanges() const override;

private:
    QStringList _imported;
    QString _kept;
    void setSaving(bool saving);

    std::optional<Row> _row;
    FieldForm *_form;
    EmployeeAvatar *_avatar = nullptr;
    Button *_topSave;
    Button *_bottomSave;
    bool _saving = false;
};
