#include "document_form_dialog.h"

#include "core/async.h"
#include "core/attachment_preview.h"
#include "core/button.h"
#include "core/dialogs.h"
#include "core/elided_label.h"
#include "core/field_form.h"
#include "core/field_frame.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/page_shell.h"
#include "core/read_text.h"
#include "core/spinner.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/date_text.h"
#include "data/document_store.h"
#include "data/employee_store.h"
#include "reading/reading_queue.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

const QStringList &DocumentFormDialog::categories()
{
    return DocumentStore::categories();
}

const QList<FieldDefinition> &DocumentFormDialog::fields()
{
    using Kind = FieldDefinition::Kind;
    static const QList<FieldDefinition> list = {
        // Filled with the employees once they are read.
        {.column = u"employeeId"_s, .label = u"ربط بموظف (اختياري)"_s, .kind = Kind::Choice},
        {.column = u"category"_s,
            .label = u"نوع الوثيقة"_s,
            .kind = Kind::Choice,
            .options = categories()},
        {.column = u"title"_s,
            .label = u"عنوان الوثيقة"_s,
            .required = true,
            .requiredText = u"العنوان مطلوب"_s},
        {.column = u"documentNo"_s, .label = u"رقم الوثيقة / الأمر"_s},
        {.column = u"documentDate"_s, .label = u"تاريخ الوثيقة"_s, .kind = Kind::Date},
        // Kept in a table of its own: the day the document stops being valid.
        {.column = u"expiryDate"_s,
            .label = u"تاريخ الانتهاء (اختياري)"_s,
            .kind = Kind::Date,
            .views = FieldDefinition::Form},
        {.column = u"filePath"_s, .label = u"اختيار الملف"_s, .kind = Kind::File},
        {.column = u"notes"_s, .label = u"ملاحظات"_s, .kind = Kind::MultiLine, .lines = 3},
    };
    return list;
}

QCoro::Task<bool> DocumentFormDialog::run(QWidget *context, std::optional<qint64> employeeId)
{
    auto *dialog = new DocumentFormDialog(employeeId);
    co_return co_await runImporting(context, dialog, dialog->_imported, dialog->_kept);
}

DocumentFormDialog::DocumentFormDialog(std::optional<qint64> employeeId, QWidget *parent)
    : DialogCard(u"أرشفة وثيقة"_s, parent)
    , _chosen(employeeId)
    , _states(new QStackedWidget)
    , _form(new FieldForm(fields(), this))
    , _file(new Button(Icons::icon(u"attach_file"_s, Theme::colors().primary), u"اختيار الملف"_s))
    , _thumb(new AttachmentThumb)
    , _readText(new ReadTextLine)
    , _save(new BusyButton(Icons::icon(u"save"_s, Theme::colors().onPrimary), u"حفظ"_s))
{
    setObjectName(u"documentFormDialog"_s);
    setMaximumCardWidth(650 + 48);
    setPreferredCardWidth(650 + 48);

    auto *waiting = new QWidget;
    auto *g = new QGridLayout(waiting);
    g->addWidget(new Spinner(40), 0, 0, Qt::AlignCenter);
    _states->addWidget(waiting);

    auto *form = new QWidget;
    form->setObjectName(u"scrollBody"_s);
    auto *v = new QVBoxLayout(form);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    _file->setObjectName(u"fileButton"_s);
    static_cast<Button *>(_file)->setElidesText(true);
    _form->load(std::nullopt);
    // An office has thousands of employees over the years: the choice asks the database for
    // the first names that hold what is typed, and never loads them all.
    employeeField()->setLookup(
        [](const QString &text) {
            return AppDatabase::instance().employees().lookup(text).then([](const Rows &rows) {
                QList<ChoiceField::Offer> offers;
                for (const Row &e : rows)
                    offers.append(
                        {e.text(u"fullName"_s), e.value(u"id"_s), e.text(u"employeeNo"_s)});
                return offers;
            });
        },
        u"بدون موظف"_s);
    // The file's button with a picture of what is attached, which opens it.
    auto *attachment = new QWidget;
    auto *under = new QVBoxLayout(attachment);
    under->setContentsMargins(0, 0, 0, 0);
    under->setSpacing(4);
    auto *beside = new QHBoxLayout;
    beside->setSpacing(8);
    beside->addWidget(_file, 1);
    beside->addWidget(_thumb);
    under->addLayout(beside);
    // Whether its text was read, and the text.
    under->addWidget(_readText);
    _form->addTo(v, [attachment](const FieldDefinition &) { return attachment; });
    connect(expiryField(), &DateField::valueChanged, this,
        [this] { expiryField()->setErrorText(QString()); });
    auto *scroll = verticalScrollArea(form);
    // Shrinks with a low window: the fields scroll and the buttons stay clear of them.
    scroll->setMinimumSize(240, 160);
    _states->addWidget(scroll);
    content()->addWidget(_states);

    addButton(u"إلغاء"_s, DialogResult::Cancelled, u"text"_s)->setObjectName(u"cancelButton"_s);
    _save->setObjectName(u"saveButton"_s);
    _save->setProperty("variant", u"filled"_s);
    _save->setEnabled(false);
    addActionButton(_save);
    connect(
        _save, &QPushButton::clicked, this, [this]() { launch(save(), u"archive document"_s); });
    connect(
        _file, &QPushButton::clicked, this, [this]() { launch(pickFile(), u"document file"_s); });
    // A stray Escape or click beside the dialog never loses what was typed or attached.
    setUnsavedCheck([this] { return !_loading && _form->isChanged(); });
    launch(loadEmployees(), u"employee choice"_s);
}

QCoro::Task<> DocumentFormDialog::loadEmployees()
{
    QPointer<DocumentFormDialog> self(this);
    // Only the employee the document is for, when it was opened from that employee's file:
    // its name from its own row.
    if (_chosen) {
        const std::optional<Row> employee = (co_await attempt(this, u"تعذر تحميل بيانات الموظف: "_s,
                                                 AppDatabase::instance().employees().get(*_chosen)))
                                                .value_or(std::nullopt);
        if (!self) co_return;
        if (employee)
            employeeField()->setCurrentOption(
                employee->text(u"fullName"_s), QVariant::fromValue(*_chosen));
    }
    // What the dialog opened with, now that the employee's choice holds it.
    _form->settle();
    _loading = false;
    _states->setCurrentIndex(1);
    _save->setEnabled(true);
    titleField()->setFocus();
}

QCoro::Task<std::optional<QString>> DocumentFormDialog::registerFile(
    QWidget *context, PickedFile file)
{
    auto *dialog = new DocumentFormDialog(std::nullopt);
    auto imported = dialog->_imported;
    auto kept = dialog->_kept;
    launch(
        [](QPointer<DocumentFormDialog> dialog, PickedFile file) -> QCoro::Task<> {
            co_await dialog->pickFile(std::move(file));
            // Not attached after all (the clerk answered "إلغاء" to a file already in the
            // archive, or it could not be copied): there is nothing to register, unless the
            // clerk began typing while it was copied; what was typed then stays, to be saved
            // with another file or none.
            if (!dialog || dialog->filePath()) co_return;
            if (dialog->hasUnsavedChanges())
                showSnack(dialog, u"لم يُرفق الملف، وبقي ما كتبته في النموذج."_s);
            else
                ModalOverlay::finish(dialog, DialogResult::Cancelled);
        }(dialog, std::move(file)),
        u"document file from the inbox"_s);
    const bool saved = co_await runImporting(context, dialog, imported, kept);
    // The first file imported is the one given; the clerk may have chosen another instead.
    if (saved && !imported->isEmpty() && *kept == imported->first()) co_return *kept;
    co_return std::nullopt;
}

QCoro::Task<> DocumentFormDialog::pickFile(std::optional<PickedFile> chosen)
{
    QPointer<DocumentFormDialog> self(this);
    const std::optional<QString> path
        = co_await attachFile(this, u"documents"_s, FileType::Any, true, std::move(chosen));
    if (!path) co_return;
    // Closed while the file was being copied: the copy is nobody's.
    if (!self) {
        co_await discardImports({*path});
        co_return;
    }
    _imported->append(*path);
    _form->setPath(u"filePath"_s, path);
    // The name the clerk knows the file by.
    // A long name is shortened, whole in the tooltip: the button would widen the dialog past
    // its window.
    _file->setText(isolated(shortFileName(AppFiles::originalName(*path))));
    _file->setToolTip(shownFileName(AppFiles::originalName(*path)));
    _thumb->setPath(path);
    _readText->setPath(path);
}

QCoro::Task<> DocumentFormDialog::save()
{
    bool valid = _form->validate() && checkExpiry();
    if (valid && !employeeField()->settleTyped()) {
        FieldForm::showField(employeeField());
        valid = false;
    }
    // A second press while a save runs would archive the document twice.
    if (!valid || _saving || _loading) co_return;
    QPointer<DocumentFormDialog> self(this);
    _saving = true;
    _save->setBusy(true);
    const Row typed = _form->values();
    Row row;
    for (const auto &[column, value] : typed)
        if (column != u"expiryDate"_s) row.set(column, value);
    row.set(u"createdAt"_s, DateText::now());
    const std::optional<QString> expiry = expiryDate();
    const bool saved = (co_await attempt(this, u"تعذر الحفظ: "_s,
                            AppDatabase::instance().documents().add(row, expiry)))
                           .has_value();
    if (!self) co_return;
    _saving = false;
    _save->setBusy(false);
    if (!saved) co_return;
    *_kept = row.text(u"filePath"_s);
    // A file newly attached is read before the rest.
    if (ReadingQueue *queue = ReadingQueue::current(); queue && !_kept->isEmpty())
        queue->prefer(*_kept);
    ModalOverlay::finish(this, DialogResult::Accepted);
}

ChoiceField *DocumentFormDialog::employeeField() const
{
    return _form->choiceField(u"employeeId"_s);
}

ChoiceField *DocumentFormDialog::categoryField() const
{
    return _form->choiceField(u"category"_s);
}

TextField *DocumentFormDialog::titleField() const
{
    return _form->textField(u"title"_s);
}

TextField *DocumentFormDialog::numberField() const
{
    return _form->textField(u"documentNo"_s);
}

DateField *DocumentFormDialog::dateField() const
{
    return _form->dateField(u"documentDate"_s);
}

TextField *DocumentFormDialog::notesField() const
{
    return _form->textField(u"notes"_s);
}

DateField *DocumentFormDialog::expiryField() const
{
    return _form->dateField(u"expiryDate"_s);
}

std::optional<QString> DocumentFormDialog::expiryDate() const
{
    const std::optional<QString> value = expiryField()->value();
    if (!value || value->isEmpty()) return std::nullopt;
    return value;
}

bool DocumentFormDialog::checkExpiry()
{
    DateField *expiry = expiryField();
    const std::optional<QDate> ends = DateText::dayOf(expiryDate());
    const std::optional<QDate> issued
        = DateText::dayOf(_form->dateField(u"documentDate"_s)->value());
    const bool fits = !ends || !issued || *ends >= *issued;
    expiry->setErrorText(fits ? QString() : u"تاريخ الانتهاء يسبق تاريخ الوثيقة"_s);
    if (!fits) FieldForm::showField(expiry);
    return fits;
}

std::optional<QString> DocumentFormDialog::filePath() const
{
    return _form->path(u"filePath"_s);
}
