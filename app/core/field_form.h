#pragma once

#include "data/row.h"
#include "field_definition.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

class ChoiceField;
class DateField;
class SwitchField;
class QBoxLayout;
class QWidget;
class FormSection;
class TextField;

// The form of one record kind, built from its field fields: a widget per text, date and choice
// field, loaded from a row, checked on save, and read back as the row to write. Photo and file
// fields have no widget here: the page places its own chooser and tells the form the path.
class FieldForm : public QObject
{
    Q_OBJECT

public:
    // The order of the written row: the fields' own, or grouped by kind (texts, dates, choices,
    // then photos and files), each group in the fields' order.
    enum class Order { AsListed, ByKind };

    explicit FieldForm(QList<FieldDefinition> fields, QObject *parent = nullptr);

    const QList<FieldDefinition> &fields() const { return _fields; }
    // The widget of a form field, or null for a photo or file field.
    QWidget *widget(const QString &column) const { return _widgets.value(column); }
    TextField *textField(const QString &column) const;
    DateField *dateField(const QString &column) const;
    ChoiceField *choiceField(const QString &column) const;
    SwitchField *switchField(const QString &column) const;

    // Places the form's widgets in order; `custom` gives the cell of a photo or file field.
    using CustomCell = std::function<QWidget *(const FieldDefinition &)>;
    void addTo(
        FormSection *section, const QList<FieldDefinition> &fields, const CustomCell &custom = {});
    void addTo(QBoxLayout *layout, const CustomCell &custom = {});

    // Fills every field from the row; an absent row or NULL leaves a field empty (a choice at
    // its default).
    void load(const std::optional<Row> &row);
    // Sets or clears the error under each required field, and takes the keyboard to the first
    // blank one; true when none is blank.
    bool validate();
    // Gives `field` the keyboard and scrolls it into view in the form's scrolled area.
    static void showField(QWidget *field);
    // Trimmed texts (a blank as empty text, or NULL where the field says so), dates and paths
    // or NULL, the chosen options (a choice with data gives its data).
    Row values(Order order = Order::AsListed) const;

    // Whether anything differs from what load() put in.
    bool isChanged() const { return values() != _loaded; }
    // Takes what the fields hold now as what was loaded (a choice whose options came later).
    void settle() { _loaded = values(); }
    // The same for one column that was saved on its own (an earlier attachment restored).
    void settle(const QString &column) { _loaded.set(column, values().value(column)); }
    // The values as last loaded or settled.
    const Row &loadedValues() const { return _loaded; }

    std::optional<QString> path(const QString &column) const { return _paths.value(column); }
    void setPath(const QString &column, const std::optional<QString> &path);

private:
    QVariant valueOf(const FieldDefinition &field) const;

    QList<FieldDefinition> _fields;
    QHash<QString, QWidget *> _widgets;
    QHash<QString, std::optional<QString>> _paths;
    Row _loaded;
};
