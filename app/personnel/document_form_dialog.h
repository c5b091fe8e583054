#pragma once

#include "core/dialog_card.h"
#include "data/row.h"

#include <QCoroTask>
#include <optional>

class BusyButton;
class ChoiceField;
class DateField;
class QPushButton;
class QStackedWidget;
class TextField;

// Archives one document: an optional employee, its kind, title, number, date, a file copied
// into the archive folder, and notes.
class DocumentFormDialog : public DialogCard
{
    Q_OBJECT

public:
    // Shows the dialog over `context`, starting with `employeeId` chosen; true once archived.
    static QCoro::Task<bool> run(QWidget *context, std::optional<qint64> employeeId);

    explicit DocumentFormDialog(std::optional<qint64> employeeId, QWidget *parent = nullptr);

    static const QStringList &categories();

    QCoro::Task<> loadEmployees();
    QCoro::Task<> pickFile();
    QCoro::Task<> save();

    bool isLoading() const { return _loading; }
    bool isSaving() const { return _saving; }
    ChoiceField *employeeField() const { return _employee; }
    ChoiceField *categoryField() const { return _category; }
    TextField *titleField() const { return _title; }
    TextField *numberField() const { return _number; }
    DateField *dateField() const { return _date; }
    TextField *notesField() const { return _notes; }
    QPushButton *fileButton() const { return _file; }
    BusyButton *saveButton() const { return _save; }
    const std::optional<QString> &filePath() const { return _filePath; }

private:
    std::optional<qint64> _chosen;
    bool _loading = true;
    bool _saving = false;
    std::optional<QString> _filePath;
    QStackedWidget *_states;
    ChoiceField *_employee;
    ChoiceField *_category;
    TextField *_title;
    TextField *_number;
    DateField *_date;
    QPushButton *_file;
    TextField *_notes;
    BusyButton *_save;
};
