/*
 * Shows one form for both adding and editing: whether _row holds a value decides the title, the
 * values loaded and whether a save inserts or updates. The values live in the FieldForm, which is
 * laid out in two sections and read back as a Row when saving. Photos are copied into the archive
 * as soon as they are chosen, so the page records the copies in _imported and the saved one in
 * _kept, and its destructor discards the difference. Saving and picking a photo are coroutines
 * that may outlive the page, so both check a QPointer after waiting.
 */
#include "employee_form_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/dialogs.h"
#include "core/field_form.h"
#include "core/field_frame.h"
#include "core/form_section.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/page_shell.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/date_text.h"
#include "data/employee_store.h"
#include "employee_avatar.h"
#include "employee_fields.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A new employee and a NULL column both come out as no value, so callers need not tell them apart.
std::optional<QString> textOrNothing(const std::optional<Row> &row, const QString &column)
{
    if (!row || row->isNull(column)) return std::nullopt;
    return row->text(column);
}

} // namespace

QCoro::Task<bool> EmployeeFormPage::run(QWidget *context, std::optional<Row> row)
{
    co_return co_await show(context, new EmployeeFormPage(std::move(row)))
        == DialogResult::Accepted;
}

EmployeeFormPage::EmployeeFormPage(std::optional<Row> row, QWidget *parent)
    : FullPage(parent)
    , _row(std::move(row))
    , _form(new FieldForm(EmployeeFields::all(), this))
    , _topSave(new Button(Icons::icon(u"save"_s, Theme::colors().onPrimary), u"حفظ"_s))
    , _bottomSave(new Button(Icons::icon(u"save"_s, Theme::colors().onPrimary), u"حفظ البيانات"_s))
{
    setObjectName(u"employeeFormPage"_s);
    setTitle(_row ? u"تعديل بيانات الموظف"_s : u"إضافة موظف"_s);
    _topSave->setObjectName(u"saveButton"_s);
    _topSave->setProperty("variant", u"filled"_s);
    _bottomSave->setObjectName(u"saveDataButton"_s);
    _bottomSave->setProperty("variant", u"filled"_s);
    connect(
        _topSave, &QPushButton::clicked, this, [this]() { launch(save(), u"save employee"_s); });
    connect(
        _bottomSave, &QPushButton::clicked, this, [this]() { launch(save(), u"save employee"_s); });
    setActions({_topSave});
    // Loaded before the sections are built, because photoCell reads the photo's path from the form
    // and the marital check below reads its value.
    _form->load(_row);

    // The photo's cell: the badge and the button that chooses a picture.
    const auto photoCell = [this](const FieldDefinition &field) -> QWidget * {
        auto *cell = new QWidget;
        cell->setObjectName(u"photoCell"_s);
        cell->setProperty("column", field.column);
        auto *h = new QHBoxLayout(cell);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(12);
        _avatar = new EmployeeAvatar;
        _avatar->set(_form->path(field.column), textOrNothing(_row, u"fullName"_s));
        auto *choose
            = new Button(Icons::icon(u"photo_camera"_s, Theme::colors().primary), field.label);
        choose->setObjectName(u"photoButton"_s);
        connect(choose, &QPushButton::clicked, this, [this]() { launch(pickPhoto(), u"photo"_s); });
        h->addWidget(_avatar);
        h->addWidget(choose);
        h->addStretch(1);
        return cell;
    };

    auto *content = new QWidget;
    content->setObjectName(u"scrollBody"_s);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(0);
    auto *personal = new FormSection(u"المعلومات الشخصية"_s, u"person"_s);
    // The photo's cell is made through photoCell, which sets _avatar; the name handler below and
    // pickPhoto depend on it.
    _form->addTo(personal, EmployeeFields::personalForm(), photoCell);
    v->addWidget(personal);
    v->addSpacing(18);
    auto *job = new FormSection(u"المعلومات الوظيفية"_s, u"work"_s);
    _form->addTo(job, EmployeeFields::jobForm());
    v->addWidget(job);
    v->addSpacing(28);
    v->addWidget(_bottomSave, 0, Qt::AlignHCenter);
    v->addSpacing(30);
    v->addStretch(1);

    // The badge's letter follows the name as it is typed.
    connect(textField(u"fullName"_s)->edit(), &QLineEdit::textChanged, this,
        [this](const QString &name) { _avatar->setName(name); });

    // The spouse's name shows only for "متزوج", but keeps and saves what it holds.
    ChoiceField *marital = choiceField(u"maritalStatus"_s);
    const auto followMarital = [this, marital]() {
        spouseCell()->setVisible(marital->value() == EmployeeFields::married);
    };
    connect(marital, &ChoiceField::valueChanged, this, followMarital);
    // Run once by hand: the stored value was loaded before the signal was connected, so the cell
    // would otherwise not follow it until the next change.
    followMarital();

    auto *scroll = verticalScrollArea(content);
    setBody(scroll);
}

TextField *EmployeeFormPage::textField(const QString &column) const
{
    return _form->textField(column);
}

DateField *EmployeeFormPage::dateField(const QString &column) const
{
    return _form->dateField(column);
}

ChoiceField *EmployeeFormPage::choiceField(const QString &column) const
{
    return _form->choiceField(column);
}

std::optional<QString> EmployeeFormPage::photoPath() const
{
    return _form->path(u"photoPath"_s);
}

bool EmployeeFormPage::hasUnsavedChanges() const
{
    return _form->isChanged();
}

QWidget *EmployeeFormPage::spouseCell() const
{
    return textField(u"spouseName"_s);
}

Row EmployeeFormPage::buildRow(const QString &now) const
{
    Row row = _form->values(FieldForm::Order::ByKind);
    // Added to the form's values. createdAt is set by save, and only for a new employee, so an
    // edit does not touch it here.
    row.set(u"updatedAt"_s, now);
    return row;
}

void EmployeeFormPage::setSaving(bool saving)
{
    _saving = saving;
    // Given back in the reverse order: the keyboard that passed from one to the other while
    // they were disabled ends on the one the clerk pressed.
    if (saving) {
        _topSave->setWorking(true);
        _bottomSave->setWorking(true);
    } else {
        _bottomSave->setWorking(false);
        _topSave->setWorking(false);
    }
    emit savingChanged(saving);
}

EmployeeFormPage::~EmployeeFormPage()
{
    // For example, with a.jpg and then b.jpg chosen and b.jpg saved, a.jpg is discarded; closed
    // without saving, _kept is empty and both go. The coroutine is given the list, not the page,
    // which is being destroyed.
    QStringList unused = _imported;
    unused.removeAll(_kept);
    if (!unused.isEmpty()) launch(discardImports(unused), u"photos not kept"_s);
}

QCoro::Task<> EmployeeFormPage::pickPhoto()
{
    QPointer<EmployeeFormPage> self(this);
    const std::optional<QString> path
        = co_await attachFile(this, u"photos"_s, FileType::Images, false);
    if (!path) co_return;
    // Closed while the file was being copied: the copy is nobody's.
    if (!self) {
        co_await discardImports({*path});
        co_return;
    }
    // Recorded as soon as the page is known to exist, so the destructor knows of this copy even if
    // another photo replaces it later.
    _imported.append(*path);
    _form->setPath(u"photoPath"_s, path);
    _avatar->set(path, textField(u"fullName"_s)->text());
}

QCoro::Task<> EmployeeFormPage::save()
{
    // Two buttons lead here. While one save is waiting, a second call ends at once, so a double
    // press cannot add the employee twice.
    if (_saving) co_return;
    _form->textField(u"employeeNo"_s)->setErrorText(QString());
    if (!_form->validate()) co_return;
    QPointer<EmployeeFormPage> self(this);
    setSaving(true);
    const QString now = DateText::now();
    // Built before the first wait, so what is written, and later read for _kept, is the form as it
    // stood at the press.
    Row row = buildRow(now);
    // No id means insert. A loaded row without an id gets -1 instead, so it still takes the update
    // path and is not added as a new employee.
    std::optional<qint64> id;
    if (_row)
        id = _row->integer(u"id"_s).value_or(-1);
    else
        row.set(u"createdAt"_s, now);
    QString failure;
    bool takenNumber = false;
    try {
        EmployeeStore &employees = AppDatabase::instance().employees();
        if (!id)
            co_await employees.add(row);
        else
            co_await employees.update(*id, row, _row);
    } catch (const AppError &e) {
        failure = e.text();
        // The only column of a personnel file that must be unique.
        takenNumber = e.kind() == AppError::Kind::Duplicate;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    const bool saved = failure.isEmpty();
    if (self && !saved) {
        // The reminder about a repeated staff number only when that is what happened: a full
        // disk or a busy database is said as what it is.
        showSnack(this,
            takenNumber ? u"تعذر الحفظ. تحقق من عدم تكرار الرقم الوظيفي.\n"_s + failure
                        : u"تعذر الحفظ: "_s + failure,
            true);
        if (takenNumber) {
            // The scroll value set below is the field's y in the scrolled content less a third of
            // the view: at y 900 in a view 600 high it is 700, which leaves the field 200 below
            // the top.
            TextField *number = _form->textField(u"employeeNo"_s);
            number->setErrorText(u"الرقم الوظيفي مستخدم لموظف آخر"_s);
            // Brought to the upper third of the page, clear of the message bar at the bottom.
            if (auto *scroll = findChild<QScrollArea *>())
                scroll->verticalScrollBar()->setValue(number->mapTo(scroll->widget(), QPoint()).y()
                    - scroll->viewport()->height() / 3);
            number->edit()->setFocus(Qt::OtherFocusReason);
        }
    }
    if (!self) co_return;
    if (saved) {
        // Set before closing, because the destructor discards the imported photos that differ from
        // it; left empty, it would cost the saved employee the new photo.
        _kept = row.text(u"photoPath"_s);
        close(DialogResult::Accepted);
    }
    setSaving(false);
}
