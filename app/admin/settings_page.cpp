#include "settings_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/field_form.h"
#include "core/field_frame.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/page_shell.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/reply_deadline.h"
#include "data/settings_store.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// One field per priority, named by its setting.
QList<FieldDefinition> dayFields()
{
    QList<FieldDefinition> out;
    for (const ReplyDeadline::PriorityDays &p : ReplyDeadline::priorities())
        out.append({.column = p.settingKey,
            .label = u"مهلة الرد على الكتاب «%1» بالأيام"_s.arg(p.priority),
            .required = true,
            .requiredText = u"مطلوب"_s,
            .views = FieldDefinition::Form});
    return out;
}

} // namespace

SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
    , _form(new FieldForm(dayFields(), this))
    , _save(new BusyButton(Icons::icon(u"save"_s, Theme::colors().onPrimary), u"حفظ"_s))
{
    setObjectName(u"settingsPage"_s);
    auto *fields = new QWidget;
    fields->setMaximumWidth(560);
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _form->load(std::nullopt);
    _form->addTo(column);
    _save->setObjectName(u"saveButton"_s);
    _save->setProperty("variant", u"filled"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(_save);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    connect(_save, &QPushButton::clicked, this, [this]() { launch(save(), u"settings"_s); });
    for (const FieldDefinition &field : _form->fields())
        if (TextField *t = _form->textField(field.column))
            connect(t->edit(), &QLineEdit::returnPressed, _save, &QPushButton::click);

    auto *shell = new PageShell(u"إعدادات المتابعة"_s,
        u"المدة التي يُقترح بها موعد الرد على الكتب الواردة، بحسب أولويتها"_s, {}, fields);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
}

void SettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What another session may have saved meanwhile, unless the clerk is changing it.
    if (!_form->isChanged()) launch(load(), u"settings"_s);
}

QCoro::Task<> SettingsPage::load()
{
    QPointer<SettingsPage> self(this);
    _loading = true;
    Settled<QHash<QString, QString>> answer
        = co_await settle(AppDatabase::instance().settings().all());
    if (!self) co_return;
    _loading = false;
    if (!answer.value) {
        showLoadFailure(this, answer.failure);
        co_return;
    }
    const QHash<QString, int> days = ReplyDeadline::daysFrom(*answer.value);
    Row row;
    for (const ReplyDeadline::PriorityDays &p : ReplyDeadline::priorities())
        row.set(p.settingKey, QString::number(days.value(p.priority)));
    _form->load(row);
}

QCoro::Task<> SettingsPage::save()
{
    if (_saving || _loading || !_form->validate()) co_return;
    // Whole days from none to ten years; the first field that is not says so.
    QHash<QString, QString> values;
    QStringList summary;
    for (const ReplyDeadline::PriorityDays &p : ReplyDeadline::priorities()) {
        TextField *field = _form->textField(p.settingKey);
        bool ok = false;
        const int days = field->text().trimmed().toInt(&ok);
        if (!ok || days < 0 || days > ReplyDeadline::maximumDays) {
            field->setErrorText(u"أدخل عدداً صحيحاً من 0 إلى %1"_s.arg(ReplyDeadline::maximumDays));
            FieldForm::showField(field);
            co_return;
        }
        values.insert(p.settingKey, QString::number(days));
        summary.append(u"%1 %2"_s.arg(p.priority).arg(days));
    }
    QPointer<SettingsPage> self(this);
    _saving = true;
    _save->setBusy(true);
    const bool saved = co_await attempt(this, u"تعذر حفظ الإعدادات: "_s,
        [](QFuture<void> written) -> QCoro::Task<> { co_await written; }(
                                      AppDatabase::instance().settings().set(values,
                                          u"مهل الرد بالأيام: "_s + summary.join(u"، "_s))));
    if (!self) co_return;
    _saving = false;
    _save->setBusy(false);
    if (!saved) co_return;
    _form->settle();
    showSnack(this, u"تم حفظ الإعدادات."_s);
}
