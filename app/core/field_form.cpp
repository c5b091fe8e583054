/*
 * Turns field definitions into input widgets, fills them from a row and reads them back as a row
 * to save. Widgets are found by column through typed lookups; photo and file fields get no widget
 * here, so their paths live in _paths and the page supplies their cells through the custom
 * callback. load() sets the starting values and keeps a snapshot of them in _loaded. validate()
 * belongs before values(), which reads the fields without checking them.
 */
#include "field_form.h"

#include "field_frame.h"
#include "form_section.h"
#include "switch_field.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

using Kind = FieldDefinition::Kind;

FieldForm::FieldForm(QList<FieldDefinition> fields, QObject *parent)
    : QObject(parent)
    , _fields(std::move(fields))
{
    for (const FieldDefinition &field : _fields) {
        if (!field.views.testFlag(FieldDefinition::Form)) continue;
        QWidget *w = nullptr;
        switch (field.kind) {
        case Kind::Text:
        case Kind::MultiLine: {
            auto *t = new TextField(field.label, field.kind == Kind::MultiLine ? field.lines : 1);
            t->setLineBreaks(field.lineBreaks);
            if (t->edit() && field.inputHint == u"phone")
                t->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
            if (t->edit() && field.inputHint == u"email")
                t->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
            w = t;
            break;
        }
        case Kind::Password: {
            auto *t = new TextField(field.label);
            t->edit()->setEchoMode(QLineEdit::Password); // shown as "•", as TextField styles it
            w = t;
            break;
        }
        case Kind::Date:
            w = new DateField(field.label);
            break;
        case Kind::Switch:
            w = new SwitchField(field.label);
            break;
        case Kind::Choice:
            w = new ChoiceField(field.label, field.options);
            break;
        case Kind::Photo:
        case Kind::File:
            // The entry exists from the start, even without a path: load() takes a stored path
            // only for columns already listed here.
            _paths.insert(field.column, std::nullopt);
            break;
        }
        if (!w) continue;
        if (auto *t = qobject_cast<TextField *>(w)) {
            // An error under the field ("مطلوب", a repeated number) goes as soon as the field
            // is mended, not only at the next save; the note of a cut paste stays.
            const auto clear = [t]() {
                if (!t->errorText().isEmpty() && t->errorText() != t->limitMessage()
                    && !t->text().trimmed().isEmpty())
                    t->setErrorText(QString());
            };
            // textEdited comes from the user's typing alone, while textChanged below also follows
            // a text set by code. The field is the context object, so the connection ends with it.
            if (t->edit()) QObject::connect(t->edit(), &QLineEdit::textEdited, t, clear);
            if (t->multiLineEdit())
                QObject::connect(t->multiLineEdit(), &QPlainTextEdit::textChanged, t, clear);
        }
        w->setProperty("column", field.column);
        _widgets.insert(field.column, w);
    }
}

// Gives null when the column's widget is of another type; load() and valueOf() tell the kinds
// apart by trying these lookups in turn.
TextField *FieldForm::textField(const QString &column) const
{
    return qobject_cast<TextField *>(widget(column));
}

DateField *FieldForm::dateField(const QString &column) const
{
    return qobject_cast<DateField *>(widget(column));
}

ChoiceField *FieldForm::choiceField(const QString &column) const
{
    return qobject_cast<ChoiceField *>(widget(column));
}

SwitchField *FieldForm::switchField(const QString &column) const
{
    return qobject_cast<SwitchField *>(widget(column));
}

// The callback is asked only for a field without a widget, such as a photo; when it returns null
// too, the field gets no cell.
void FieldForm::addTo(
    FormSection *section, const QList<FieldDefinition> &fields, const CustomCell &custom)
{
    for (const FieldDefinition &field : fields) {
        QWidget *cell = widget(field.column);
        if (!cell && custom) cell = custom(field);
        if (cell) section->addCell(cell);
    }
}

// Walks the form's whole list, so the callback is also asked about fields outside the form view,
// which got no widget.
void FieldForm::addTo(QBoxLayout *layout, const CustomCell &custom)
{
    for (const FieldDefinition &field : _fields) {
        QWidget *cell = widget(field.column);
        if (!cell && custom) cell = custom(field);
        if (cell) layout->addWidget(cell);
    }
}

// No row, as for a new record, and a NULL column are treated alike: the field falls back to its
// default or to blank.
void FieldForm::load(const std::optional<Row> &row)
{
    for (const FieldDefinition &field : _fields) {
        const std::optional<QString> stored = row && !row->isNull(field.column)
            ? std::optional<QString>(row->text(field.column))
            : std::nullopt;
        // Tested before the general text case, because a password is a TextField too and would
        // otherwise show its stored value.
        if (field.kind == Kind::Password) {
            textField(field.column)->setText(QString()); // never shown again
        } else if (TextField *t = textField(field.column)) {
            t->setText(stored.value_or(QString()));
        } else if (SwitchField *s = switchField(field.column)) {
            // A missing value counts as the field's default: on, as the column's default
            // does, unless the field says "0".
            const QString fallback
                = field.defaultValue.isEmpty() ? QStringLiteral("1") : field.defaultValue;
            // Anything but "0" is on: " 0 " is off after trimming, while "1" and a stored empty
            // text are on.
            s->setChecked(stored.value_or(fallback).trimmed() != QStringLiteral("0"));
        } else if (DateField *d = dateField(field.column)) {
            d->setValue(stored);
        } else if (ChoiceField *c = choiceField(field.column)) {
            if (field.options.isEmpty()) continue; // options with data: the page sets them
            const QString fallback
                = field.defaultValue.isEmpty() ? field.options.first() : field.defaultValue;
            c->setValue(stored.value_or(fallback));
        } else if (_paths.contains(field.column)) {
            _paths.insert(field.column, stored);
        }
    }
    // Taken through values(), so the snapshot holds trimmed texts and filled-in defaults rather
    // than the raw row. A choice with data counts with whatever it has selected at this moment.
    _loaded = values();
}

// Goes through all the fields before returning, so each blank required text and each unreadable
// date is marked at once; only the first of them gets the focus.
bool FieldForm::validate()
{
    QWidget *first = nullptr;
    for (const FieldDefinition &field : _fields) {
        // A date typed wrong would be saved as the one before it.
        if (DateField *d = dateField(field.column); d && d->markUnreadable() && !first) first = d;
        if (!field.required) continue;
        TextField *t = textField(field.column);
        if (!t) continue;
        const bool filled = !t->text().trimmed().isEmpty();
        // A filled field has its error cleared here, so a message from an earlier attempt does not
        // outlast the mending.
        t->setErrorText(filled                 ? QString()
                : field.requiredText.isEmpty() ? FieldDefinitions::requiredText
                                               : field.requiredText);
        if (!filled && !first) first = t;
    }
    // The clerk is taken to what is missing: a field scrolled out of view would leave a save
    // that seems to do nothing.
    if (first) showField(first);
    return !first;
}

void FieldForm::showField(QWidget *field)
{
    // A field made of several widgets may pass its focus to an inner editor, so that one is
    // focused directly.
    if (QWidget *editor = field->focusProxy() ? field->focusProxy() : field)
        editor->setFocus(Qt::OtherFocusReason);
    // Climbs to the nearest scroll area whose content holds the field; without one, setting the
    // focus is all that happens.
    for (QWidget *w = field->parentWidget(); w; w = w->parentWidget()) {
        auto *scroll = qobject_cast<QScrollArea *>(w);
        if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(field)) continue;
        scroll->ensureWidgetVisible(field, 16, 24);
        break;
    }
}

QVariant FieldForm::valueOf(const FieldDefinition &field) const
{
    // Read untrimmed, so spaces at either end count as typed. An empty box gives a null value,
    // which is also what load() leaves behind.
    if (field.kind == Kind::Password) {
        const QString typed = textField(field.column)->text();
        return typed.isEmpty() ? QVariant() : QVariant(typed);
    }
    if (const SwitchField *s = switchField(field.column)) return qint64(s->isChecked() ? 1 : 0);
    if (const TextField *t = textField(field.column)) {
        QString value = t->text().trimmed();
        // Pasted text keeps no line breaks where the field takes none.
        if (!field.lineBreaks) value.replace(u'\n', u' ');
        if (value.isEmpty())
            // A blank is empty text, never a null string (which the database would store as
            // NULL), unless the column wants NULL.
            return field.blankIsNull ? QVariant() : QVariant(QStringLiteral(""));
        return value;
    }
    if (const DateField *d = dateField(field.column))
        return d->value() ? QVariant(*d->value()) : QVariant();
    // Mirrors load(): a choice with fixed options is read as its text, one filled by the page as
    // the data of the selected entry.
    if (const ChoiceField *c = choiceField(field.column))
        return field.options.isEmpty() ? c->currentData() : QVariant(c->value());
    const std::optional<QString> p = _paths.value(field.column);
    return p ? QVariant(*p) : QVariant();
}

// ByKind makes four passes: texts, dates, choices with switches, then paths, each in listed order.
// Fields listed as date, text, file, choice come out as text, date, choice, file.
Row FieldForm::values(Order order) const
{
    const auto group = [](Kind kind) {
        switch (kind) {
        case Kind::Text:
        case Kind::MultiLine:
        case Kind::Password:
            return 0;
        case Kind::Date:
            return 1;
        case Kind::Choice:
        case Kind::Switch:
            return 2;
        case Kind::Photo:
        case Kind::File:
            return 3;
        }
        return 3;
    };
    Row row;
    for (int g = 0; g < 4; ++g) {
        for (const FieldDefinition &field : _fields) {
            if (!field.views.testFlag(FieldDefinition::Form)) continue;
            if (order == Order::ByKind && group(field.kind) != g) continue;
            row.set(field.column, valueOf(field));
        }
        // As listed, the first pass has already set every form field, so the other three are not
        // needed.
        if (order == Order::AsListed) break;
    }
    return row;
}

// Leaves the _loaded snapshot alone, so values() then differs from it when the path is a new one.
void FieldForm::setPath(const QString &column, const std::optional<QString> &path)
{
    _paths.insert(column, path);
}
