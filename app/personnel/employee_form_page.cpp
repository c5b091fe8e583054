#include "employee_form_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/field_frame.h"
#include "core/form_section.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/page_shell.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/date_text.h"
#include "employee_avatar.h"
#include "employee_fields.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using EmployeeFields::FormField;
using EmployeeFields::Kind;

namespace {

std::optional<QString> textOrNothing(const std::optional<Row> &row, const QString &column)
{
    if (!row || row->isNull(column)) return std::nullopt;
    return row->text(column);
}

} // namespace

EmployeeFormPage::EmployeeFormPage(std::optional<Row> row, QWidget *parent)
    : FullPage(parent)
    , _row(std::move(row))
    , _photoPath(textOrNothing(_row, u"photoPath"_s))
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

    auto *content = new QWidget;
    content->setObjectName(u"scrollBody"_s);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(0);
    const auto section = [this](const QString &title, const QString &icon,
                             const QList<FormField> &fields) {
        auto *s = new FormSection(title, icon);
        for (const FormField &field : fields) {
            QWidget *cell = nullptr;
            switch (field.kind) {
            case Kind::Photo: {
                cell = new QWidget;
                cell->setObjectName(u"photoCell"_s);
                auto *h = new QHBoxLayout(cell);
                h->setContentsMargins(0, 4, 0, 4);
                h->setSpacing(12);
                _avatar = new EmployeeAvatar;
                _avatar->set(_photoPath, textOrNothing(_row, u"fullName"_s));
                auto *choose = new Button(
                    Icons::icon(u"photo_camera"_s, Theme::colors().primary), field.label);
                choose->setObjectName(u"photoButton"_s);
                connect(choose, &QPushButton::clicked, this,
                    [this]() { launch(pickPhoto(), u"photo"_s); });
                h->addWidget(_avatar);
                h->addWidget(choose);
                h->addStretch(1);
                break;
            }
            case Kind::Text: {
                auto *t = new TextField(field.label, field.lines);
                t->setText(textOrNothing(_row, field.column).value_or(QString()));
                if (t->edit() && field.inputHint == u"phone"_s)
                    t->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
                if (t->edit() && field.inputHint == u"email"_s)
                    t->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
                _texts.insert(field.column, t);
                cell = t;
                break;
            }
            case Kind::Date: {
                auto *d = new DateField(field.label);
                d->setValue(textOrNothing(_row, field.column));
                _dates.insert(field.column, d);
                cell = d;
                break;
            }
            case Kind::Choice: {
                auto *c = new ChoiceField(field.label, field.options);
                c->setValue(textOrNothing(_row, field.column).value_or(field.options.first()));
                _choices.insert(field.column, c);
                cell = c;
                break;
            }
            }
            cell->setProperty("column", field.column);
            s->addCell(cell);
        }
        return s;
    };
    v->addWidget(section(u"المعلومات الشخصية"_s, u"person"_s, EmployeeFields::personalForm()));
    v->addSpacing(18);
    v->addWidget(section(u"المعلومات الوظيفية"_s, u"work"_s, EmployeeFields::jobForm()));
    v->addSpacing(28);
    v->addWidget(_bottomSave, 0, Qt::AlignHCenter);
    v->addSpacing(30);
    v->addStretch(1);

    // The badge's letter follows the name as it is typed.
    connect(_texts.value(u"fullName"_s)->edit(), &QLineEdit::textChanged, this,
        [this](const QString &name) { _avatar->setName(name); });

    // The spouse's name shows only for "متزوج", but keeps and saves what it holds.
    ChoiceField *marital = _choices.value(u"maritalStatus"_s);
    const auto followMarital = [this, marital]() {
        spouseCell()->setVisible(marital->value() == EmployeeFields::married);
    };
    connect(marital, &ChoiceField::valueChanged, this, followMarital);
    followMarital();

    auto *scroll = verticalScrollArea(content);
    setBody(scroll);
}

QWidget *EmployeeFormPage::spouseCell() const
{
    return _texts.value(u"spouseName"_s);
}

Row EmployeeFormPage::buildRow(const QString &now) const
{
    Row row;
    for (const QString &column : EmployeeFields::textColumns()) {
        const QString value = _texts.value(column)->text().trimmed();
        // The staff number is unique: a blank one is stored as NULL, so any number of employees
        // may be saved without one.
        if (column == u"employeeNo"_s && value.isEmpty())
            row.set(column, QVariant());
        else
            row.set(column, value);
    }
    for (const QString &column : EmployeeFields::dateColumns()) {
        const auto &value = _dates.value(column)->value();
        row.set(column, value ? QVariant(*value) : QVariant());
    }
    for (const char *column : {"gender", "maritalStatus", "employmentStatus"})
        row.set(QString::fromLatin1(column), _choices.value(QString::fromLatin1(column))->value());
    row.set(u"photoPath"_s, _photoPath ? QVariant(*_photoPath) : QVariant());
    row.set(u"updatedAt"_s, now);
    return row;
}

bool EmployeeFormPage::validate()
{
    TextField *name = _texts.value(u"fullName"_s);
    const bool ok = !name->text().trimmed().isEmpty();
    name->setErrorText(ok ? QString() : u"هذا الحقل مطلوب"_s);
    return ok;
}

void EmployeeFormPage::setSaving(bool saving)
{
    _saving = saving;
    _topSave->setEnabled(!saving);
    _bottomSave->setEnabled(!saving);
    emit savingChanged(saving);
}

QCoro::Task<> EmployeeFormPage::pickPhoto()
{
    QPointer<EmployeeFormPage> self(this);
    const std::optional<QString> path
        = co_await AppFiles::pickAndImport(u"photos"_s, FileType::Images);
    if (!self || !path) co_return;
    _photoPath = path;
    _avatar->set(_photoPath, _texts.value(u"fullName"_s)->text());
}

QCoro::Task<> EmployeeFormPage::save()
{
    if (_saving || !validate()) co_return;
    QPointer<EmployeeFormPage> self(this);
    setSaving(true);
    QString failure;
    try {
        const QString now = DateText::now();
        Row row = buildRow(now);
        const QString name = row.text(u"fullName"_s);
        AppDatabase &db = AppDatabase::instance();
        if (!_row) {
            row.set(u"createdAt"_s, now);
            const qint64 id = co_await db.insert(Table::Employees, row);
            co_await db.audit(u"إضافة"_s, u"الموظفون"_s, id, u"إضافة الموظف "_s + name);
        } else {
            const qint64 id = _row->integer(u"id"_s).value_or(-1);
            co_await db.update(Table::Employees, id, row);
            co_await db.audit(u"تعديل"_s, u"الموظفون"_s, id, u"تعديل الموظف "_s + name);
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (failure.isEmpty()) {
        close(true);
    } else {
        showSnack(this, u"تعذر الحفظ. تحقق من عدم تكرار الرقم الوظيفي.\n"_s + failure, true);
    }
    setSaving(false);
}
