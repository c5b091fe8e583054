#include "field_spec.h"

#include "data/date_text.h"

QString FieldSpec::labelIn(View view) const
{
    if (view == Details && !detailsLabel.isEmpty()) return detailsLabel;
    if (view == Report && !reportLabel.isEmpty()) return reportLabel;
    return label;
}

namespace FieldSpecs {

QStringList columns(const QList<FieldSpec> &fields, std::initializer_list<FieldSpec::Kind> kinds)
{
    QStringList out;
    for (const FieldSpec &field : fields)
        if (std::find(kinds.begin(), kinds.end(), field.kind) != kinds.end())
            out.append(field.column);
    return out;
}

QString shownValue(const FieldSpec &field, const Row &row)
{
    if (field.kind == FieldSpec::Kind::Date)
        return displayDate(row.isNull(field.column)
                ? std::nullopt
                : std::optional<QString>(row.text(field.column)));
    return row.text(field.column);
}

QList<FieldSpec> inView(const QList<FieldSpec> &fields, FieldSpec::View view)
{
    QList<FieldSpec> out;
    for (const FieldSpec &field : fields)
        if (field.views.testFlag(view)) out.append(field);
    return out;
}

} // namespace FieldSpecs
