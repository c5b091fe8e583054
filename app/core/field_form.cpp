#include "field_form.h"

#include "field_frame.h"
#include "form_section.h"

#include <QBoxLayout>
#include <QComboBox>

using Kind = FieldSpec::Kind;

FieldForm::FieldForm(QList<FieldSpec> specs, QObject *parent)
    : QObject(parent)
    , _specs(std::move(specs))
{
    for (const FieldSpec &spec : _specs) {
        if (!spec.views.testFlag(FieldSpec::Form)) continue;
        QWidget *w = nullptr;
        switch (spec.kind) {
        case Kind::Text:
        case Kind::MultiLine: {
            auto *t = new TextField(spec.label, spec.kind == Kind::MultiLine ? spec.lines : 1);
            if (t->edit() && spec.inputHint == u"phone")
                t->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
            if (t->edit() && spec.inputHint == u"email")
                t->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
            w = t;
            break;
        }
        case Kind::Date:
            w = new DateField(spec.label);
            break;
        case Kind::Choice:
            w = new ChoiceField(spec.label, spec.options);
            break;
        case Kind::Photo:
        case Kind::File:
            _paths.insert(spec.column, std::nullopt);
            break;
        }
        if (!w) continue;
        w->setProperty("column", spec.column);
        _widgets.insert(spec.column, w);
    }
}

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

void FieldForm::addTo(FormSection *section, const QList<FieldSpec> &specs, const CustomCell &custom)
{
    for (const FieldSpec &spec : specs) {
        QWidget *cell = widget(spec.column);
        if (!cell && custom) cell = custom(spec);
        if (cell) section->addCell(cell);
    }
}

void FieldForm::addTo(QBoxLayout *layout, const CustomCell &custom)
{
    for (const FieldSpec &spec : _specs) {
        QWidget *cell = widget(spec.column);
        if (!cell && custom) cell = custom(spec);
        if (cell) layout->addWidget(cell);
    }
}

void FieldForm::load(const std::optional<Row> &row)
{
    for (const FieldSpec &spec : _specs) {
        const std::optional<QString> stored = row && !row->isNull(spec.column)
            ? std::optional<QString>(row->text(spec.column))
            : std::nullopt;
        if (TextField *t = textField(spec.column)) {
            t->setText(stored.value_or(QString()));
        } else if (DateField *d = dateField(spec.column)) {
            d->setValue(stored);
        } else if (ChoiceField *c = choiceField(spec.column)) {
            if (spec.options.isEmpty()) continue; // options with data: the page sets them
            const QString fallback
                = spec.defaultValue.isEmpty() ? spec.options.first() : spec.defaultValue;
            c->setValue(stored.value_or(fallback));
        } else if (_paths.contains(spec.column)) {
            _paths.insert(spec.column, stored);
        }
    }
}

bool FieldForm::validate()
{
    bool ok = true;
    for (const FieldSpec &spec : _specs) {
        if (!spec.required) continue;
        TextField *t = textField(spec.column);
        if (!t) continue;
        const bool filled = !t->text().trimmed().isEmpty();
        t->setErrorText(filled                ? QString()
                : spec.requiredText.isEmpty() ? FieldSpecs::requiredText
                                              : spec.requiredText);
        ok = ok && filled;
    }
    return ok;
}

QVariant FieldForm::valueOf(const FieldSpec &spec) const
{
    if (const TextField *t = textField(spec.column)) {
        const QString value = t->text().trimmed();
        if (value.isEmpty())
            // A blank is empty text, never a null string (which the database would store as
            // NULL), unless the column wants NULL.
            return spec.blankIsNull ? QVariant() : QVariant(QStringLiteral(""));
        return value;
    }
    if (const DateField *d = dateField(spec.column))
        return d->value() ? QVariant(*d->value()) : QVariant();
    if (const ChoiceField *c = choiceField(spec.column))
        return spec.options.isEmpty() ? c->currentData() : QVariant(c->value());
    const std::optional<QString> p = _paths.value(spec.column);
    return p ? QVariant(*p) : QVariant();
}

Row FieldForm::values(Order order) const
{
    const auto group = [](Kind kind) {
        switch (kind) {
        case Kind::Text:
        case Kind::MultiLine:
            return 0;
        case Kind::Date:
            return 1;
        case Kind::Choice:
            return 2;
        case Kind::Photo:
        case Kind::File:
            return 3;
        }
        return 3;
    };
    Row row;
    for (int g = 0; g < 4; ++g) {
        for (const FieldSpec &spec : _specs) {
            if (!spec.views.testFlag(FieldSpec::Form)) continue;
            if (order == Order::ByKind && group(spec.kind) != g) continue;
            row.set(spec.column, valueOf(spec));
        }
        if (order == Order::AsListed) break;
    }
    return row;
}

void FieldForm::setPath(const QString &column, const std::optional<QString> &path)
{
    _paths.insert(column, path);
}
