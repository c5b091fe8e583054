#pragma once

#include "core/dialog_card.h"
#include "core/field_definition.h"
#include "data/file_picker.h"
#include "data/reply_deadline.h"
#include "data/row.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <memory>
#include <optional>

class BusyButton;
class AttachmentThumb;
class ReadTextLine;
class ChoiceField;
class DateField;
class FieldForm;
class QPushButton;
class TextField;

// Registers a new incoming or outgoing letter, or edits one: its number, dates, the other
// party, subject, priority or signer, status, an attached file copied into the archive
// folder, and notes.
class BookFormDialog : public DialogCard
{
    Q_OBJECT

public:
    // Shows the dialog over `context`; true once the letter was saved.
    static QCoro::Task<bool> run(QWidget *context, bool isIncoming, std::optional<Row> book);
    // Reads the letter as it is now and shows its dialog over `context`; says so there when
    // it is gone or already open in a dialog behind.
    enum class Opened { Saved, Closed, Gone, AlreadyOpen };
    static QCoro::Task<Opened> open(QWidget *context, bool isIncoming, qint64 id);
    // A new letter with `file` attached from the start (a scan of the inbox): the stored path of
    // that file once the letter was saved with it, else nothing.
    static QCoro::Task<std::optional<QString>> registerFile(
        QWidget *context, bool isIncoming, PickedFile file);
    // Lets places that do not know the registers open a letter by its kind and id.
    static void openFromLinks();

    BookFormDialog(bool isIncoming, std::optional<Row> book, QWidget *parent = nullptr);
    ~BookFormDialog() override;

    static const QStringList &priorities();
    static const QStringList &statuses();
    // The fields in the order the dialog shows them.
    static const QList<FieldDefinition> &fields(bool isIncoming);
    // The columns in the order the row is written.
    static const QStringList &writeOrder(bool isIncoming);

    // `chosen`: a file to attach without asking (a scan of the inbox).
    QCoro::Task<> pickFile(std::optional<PickedFile> chosen = std::nullopt);
    QCoro::Task<> save();

    bool isSaving() const { return _saving; }
    // The row being edited: the letter's own id, or the id a save of a new letter gave it.
    std::optional<qint64> savedId() const { return _bookId; }
    TextField *textField(const QString &column) const;
    DateField *dateField(const QString &column) const;
    ChoiceField *choiceField(const QString &column) const;
    QPushButton *fileButton() const { return _file; }
    AttachmentThumb *attachmentThumb() const { return _thumb; }
    ReadTextLine *readTextLine() const { return _readText; }
    BusyButton *saveButton() const { return _save; }
    std::optional<QString> attachmentPath() const;
    // The row that "حفظ" writes, without createdAt.
    Row values() const;
    // The due date of the reply an incoming letter awaits, or nothing when it awaits none.
    std::optional<QString> replyDue() const;
    // The incoming letter an outgoing one answers, or nothing.
    std::optional<qint64> answers() const;
    // The letters linked to this one, once read: each opens the other letter's dialog.
    QWidget *linkedLetters() const { return _links; }
    // The letter's earlier attachments, once read: each opens, or becomes current again.
    QWidget *versions() const { return _versions; }
    // Until the office's days per priority are read, the usual ones are proposed.
    bool isReadingReplyDays() const { return _readingReplyDays; }

private:
    void showAttachment();
    void setUpAnswers(const std::optional<Row> &book);
    static QString optionText(const Row &letter);
    QCoro::Task<> loadLinks();
    void showLinks(const Rows &linked);
    QCoro::Task<> openLinked(qint64 id);
    QCoro::Task<> loadVersions();
    void showVersions(const Rows &versions);
    QCoro::Task<> restoreVersion(qint64 versionId, QString path);
    // The letters open in a dialog now, by register (true: incoming) and id.
    static QSet<std::pair<bool, qint64>> &openLetters();
    void followReplyFields();
    QCoro::Task<> loadReplyDays();
    // Says under the due date why it cannot be kept (none chosen, before the letter's date).
    bool checkReplyDue();
    static std::optional<QString> dateText(const Row &row, const QString &column);

    bool _incoming;
    std::optional<qint64> _bookId;
    // The letter as it was opened: a save over another clerk's edit of it is refused.
    std::optional<Row> _opened;
    bool _saving = false;
    // The files this dialog copied into the archive, and the one the saved letter names: the
    // others are removed when the dialog closes.
    std::shared_ptr<QStringList> _imported = std::make_shared<QStringList>();
    std::shared_ptr<QString> _kept = std::make_shared<QString>();
    // Whether an earlier attachment was put back (saved at once, whatever the dialog then does).
    std::shared_ptr<bool> _restored = std::make_shared<bool>(false);
    QHash<QString, int> _replyDays = ReplyDeadline::daysFrom({});
    bool _readingReplyDays = true;
    // The due date last proposed: replaced when the priority or the dates change, unlike one
    // the clerk chose.
    QString _proposedDue;
    // The number of the incoming letter this one answered, deleted since: the link goes with
    // the next save.
    QString _droppedLink;
    FieldForm *_form;
    QWidget *_links = new QWidget;
    QWidget *_versions = new QWidget;
    QPushButton *_file;
    AttachmentThumb *_thumb;
    ReadTextLine *_readText;
    BusyButton *_save;
};
