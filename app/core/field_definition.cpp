/*
 * Answers what each view needs from the field definitions: its label, its fields and the text of a
 * value. The lists keep the order of the definitions.
 */
#include "field_definition.h"

#include "data/date_text.h"

QString FieldDefinition::labelIn(View view) const
{
    // An empty override falls through to the form's label, so a definition names only the views
    // that differ.
    if (view == Details && !detailsLabel.isEmpty()) return detailsLabel;
    if (view == Report && !reportLabel.isEmpty()) return reportLabel;
    return label;
}

namespace FieldDefinitions {

QStringList columns(
    const QList<FieldDefinition> &fields, std::initializer_list<FieldDefinition::Kind> kinds)
{
    QStringList out;
    for (const FieldDefinition &field : fields)
        if (std::find(kinds.begin(), kinds.end(), field.kind) != kinds.end())
            out.append(field.column);
    return out;
}

QString shownValue(const FieldDefinition &field, const Row &row)
{
    // A NULL date goes to displayDate as nullopt, not as empty text, so that function decides how
    // a missing date reads.
    if (field.kind == FieldDefinition::Kind::Date)
        return displayDate(row.isNull(field.column)
                ? std::nullopt
                : std::optional<QString>(row.text(field.column)));
    return row.text(field.column);
}

QList<FieldDefinition> inView(const QList<FieldDefinition> &fields, FieldDefinition::View view)
{
    QList<FieldDefinition> out;
    for (const FieldDefinition &field : fields)
        if (field.views.testFlag(view)) out.append(field);
    return out;
}

} // namespace FieldDefinitions
