/*
 * Lets an administrator read and change the follow-up day counts in one form, where a field's
 * column is the setting's own key from definition to storage. Showing the page starts a load
 * unless the form holds changes; the load turns the stored settings into whole numbers and puts
 * them in the form. Saving checks the fields, then sends all the values in one call with a written
 * summary. Two flags keep a save from starting during a load or another save, and after an await
 * the page is touched only once a QPointer shows that it still exists.
 */
#include "settings_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/field_form.h"
#include "core/field_frame.h"
#include "core/form_section.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/page_shell.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/document_store.h"
#include "data/follow_up.h"
#include "data/reply_deadline.h"
#include "data/settings_store.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// `key` becomes the column, so one string finds the text field, carries the loaded value and names
// the setting that is written. The range of the number is left to save().
FieldDefinition daysField(const QString &key, const QString &label)
{
    return {.column = key,
        .label = label,
        .required = true,
        .requiredText = u"مطلوب"_s,
        .views = FieldDefinition::Form};
}

// One field per priority, named by its setting.
QList<FieldDefinition> replyFields()
{
    QList<FieldDefinition> out;
    for (const ReplyDeadline::PriorityDays &p : ReplyDeadline::priorities())
        out.append(daysField(p.settingKey, u"مهلة الرد على الكتاب «%1» بالأيام"_s.arg(p.priority)));
    return out;
}

// One field per kind of document: the days before its expiry that it is listed for renewal.
QList<FieldDefinition> leadFields()
{
    QList<FieldDefinition> out;
    for (const QString &category : DocumentStore::categories())
        out.append(daysField(FollowUp::leadKey(category), u"«%1»: أيام التنبيه"_s.arg(category)));
    return out;
}

} // namespace

// One FieldForm holds both groups, so loading, validating and the check for changes cover them
// together; the two sections only divide them on the screen.
SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
    , _form(new FieldForm(replyFields() + leadFields(), this))
    , _save(new BusyButton(Icons::icon(u"save"_s, Theme::colors().onPrimary), u"حفظ"_s))
{
    setObjectName(u"settingsPage"_s);
    auto *fields = new QWidget;
    fields->setObjectName(u"scrollBody"_s);
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // There is no row yet: the stored values come with the load that showEvent() starts.
    _form->load(std::nullopt);
    auto *replies = new FormSection(u"مهل الرد على الكتب الواردة"_s, u"schedule"_s);
    _form->addTo(replies, replyFields());
    column->addWidget(replies);
    auto *expiry = new FormSection(u"التنبيه قبل انتهاء الوثائق، بحسب نوعها"_s, u"event_busy"_s);
    _form->addTo(expiry, leadFields());
    column->addWidget(expiry);
    _save->setObjectName(u"saveButton"_s);
    _save->setProperty("variant", u"filled"_s);
    // _save was created without a parent; adding this row to the layout of `fields` makes it a
    // child of that widget.
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(_save);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    // A click handler cannot await, so launch() runs the task and logs an exception that save()
    // lets through.
    connect(_save, &QPushButton::clicked, this, [this]() { launch(save(), u"settings"_s); });
    // Enter in a field clicks the button and so takes the same path as the mouse. A field that has
    // no text editor gives null and is passed over.
    for (const FieldDefinition &field : _form->fields())
        if (TextField *t = _form->textField(field.column))
            connect(t->edit(), &QLineEdit::returnPressed, _save, &QPushButton::click);

    auto *shell = new PageShell(u"إعدادات المتابعة"_s,
        u"المدة التي يُقترح بها موعد الرد على الكتب الواردة، والمدة التي تُعرض فيها الوثائق "
        "قبل انتهائها"_s,
        {}, verticalScrollArea(fields));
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
    // Until the answer comes, save() returns at once, because the values in the form may be about
    // to be replaced.
    _loading = true;
    Settled<QHash<QString, QString>> answer
        = co_await settle(AppDatabase::instance().settings().all());
    if (!self) co_return;
    _loading = false;
    // An empty hash is still an answer; a failed query leaves `value` unset, and the form then
    // keeps what it had.
    if (!answer.value) {
        showLoadFailure(this, answer.failure);
        co_return;
    }
    // daysFrom() answers by priority while the form is keyed by setting, so the values are moved
    // across. A priority absent from the answer would show as 0, the default of QHash::value().
    const QHash<QString, int> days = ReplyDeadline::daysFrom(*answer.value);
    Row row;
    for (const ReplyDeadline::PriorityDays &p : ReplyDeadline::priorities())
        row.set(p.settingKey, QString::number(days.value(p.priority)));
    for (const QString &category : DocumentStore::categories())
        row.set(FollowUp::leadKey(category),
            QString::number(FollowUp::leadDays(*answer.value, category)));
    _form->load(row);
}

QCoro::Task<> SettingsPage::save()
{
    if (_saving || _loading || !_form->validate()) co_return;
    // Whole days from none to ten years: every field that is not says so at once, and the
    // keyboard goes to the first.
    QHash<QString, QString> values;
    TextField *firstBad = nullptr;
    for (const FieldDefinition &definition : _form->fields()) {
        TextField *field = _form->textField(definition.column);
        bool ok = false;
        // The parsed number is what gets stored, not the typed text: " 07 " becomes "7", while an
        // empty text, "2.5" and "-1" are refused.
        const int days = field->text().trimmed().toInt(&ok);
        if (!ok || days < 0 || days > ReplyDeadline::maximumDays) {
            field->setErrorText(u"أدخل عدداً صحيحاً من 0 إلى %1"_s.arg(ReplyDeadline::maximumDays));
            if (!firstBad) firstBad = field;
            continue;
        }
        field->setErrorText(QString());
        values.insert(definition.column, QString::number(days));
    }
    // One bad field stops the whole save before anything is written.
    if (firstBad) {
        FieldForm::showField(firstBad);
        co_return;
    }
    // Every reply time, and the lead times that changed.
    QStringList summary;
    for (const ReplyDeadline::PriorityDays &p : ReplyDeadline::priorities())
        summary.append(u"%1 %2"_s.arg(p.priority, values.value(p.settingKey)));
    QString text = u"مهل الرد بالأيام: "_s + summary.join(u"، "_s);
    const Row loaded = _form->loadedValues();
    QStringList leads;
    for (const QString &category : DocumentStore::categories()) {
        // `values` holds the parsed number, so typing 030 over a loaded 30 does not count as a
        // change and is left out of the summary.
        const QString key = FollowUp::leadKey(category);
        if (loaded.text(key).trimmed() != values.value(key))
            leads.append(u"%1 %2"_s.arg(category, values.value(key)));
    }
    if (!leads.isEmpty()) text += u"؛ أيام التنبيه قبل انتهاء الوثائق: "_s + leads.join(u"، "_s);
    QPointer<SettingsPage> self(this);
    _saving = true;
    _save->setBusy(true);
    // attempt() for a future wraps the result in std::optional, which cannot hold void. The small
    // coroutine turns the future into a Task<>, whose overload answers true or false.
    const bool saved = co_await attempt(this, u"تعذر حفظ الإعدادات: "_s,
        [](QFuture<void> written) -> QCoro::Task<> { co_await written; }(
                                      AppDatabase::instance().settings().set(values, text)));
    if (!self) co_return;
    _saving = false;
    _save->setBusy(false);
    // attempt() has already shown the error, and the typed values stay in the form for another
    // try.
    if (!saved) co_return;
    _form->settle();
    showSnack(this, u"تم حفظ الإعدادات."_s);
}
