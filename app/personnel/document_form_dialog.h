#pragma once

#include "core/dialog_card.h"
#include "core/field_definition.h"
#include "data/file_picker.h"
#include "data/row.h"

#include <QCoroTask>
#include <memory>
#include <optional>

class AttachmentThumb;
class ReadTextLine;
class BusyButton;
class ChoiceField;
class DateField;
class FieldForm;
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
    // `chosen`: a file to attach without asking (a scan of the inbox).
    QCoro::Task<> pickFile(std::optional<PickedFile> chosen = std::nullopt);
    // A new document with `file` attached from the start (a scan of the inbox): the stored path
    // of that file once the document was saved with it, else nothing.
    static QCoro::Task<std::optional<QString>> registerFile(QWidget *context, PickedFile file);
    QCoro::Task<> save();

    bool isLoading() const { return _loading; }
    bool isSaving() const { return _saving; }
    ChoiceField *employeeField() const;
    ChoiceField *categoryField() const;
    TextField *titleField() const;
    TextField *numberField() const;
    DateField *dateField() const;
    TextField *notesField() const;
    QPushButton *fileButton() const { return _file; }
    AttachmentThumb *attachmentThumb() const { return _thumb; }
    ReadTextLine *readTextLine() const { return _readText; }
    BusyButton *saveButton() const { return _save; }
    std::optional<QString> filePath() const;
    DateField *expiryField() const;
    // The day the document stops being valid, or nothing.
    std::optional<QString> expiryDate() const;

private:
    // Says under the expiry date why it cannot be kept: a day before the document's own.
    bool checkExpiry();
    // The fields in the order the dialog shows them and the row is written.
    static const QList<FieldDefinition> &fields();

    std::optional<qint64> _chosen;
    bool _loading = true;
    bool _saving = false;
    // The files this dialog copied into the archive, and the one the saved document names: the
    // others are removed when the dialog closes.
    std::shared_ptr<QStringList> _imported = std::make_shared<QStringList>();
    std::shared_ptr<QString> _kept = std::make_shared<QString>();
    QStackedWidget *_states;
    FieldForm *_form;
    QPushButton *_file;
    AttachmentThumb *_thumb;
    ReadTextLine *_readText;
    BusyButton *_save;
};
