/*
 * Answers what the pages ask of a list of field specs: which label a view uses, which columns hold
 * given kinds, how a row's value reads, and which specs a view shows, with list order kept.
 */
#include "field_spec.h"

#include "data/date_text.h"

QString FieldSpec::labelIn(View view) const
{
    // An empty view label falls back to the common one.
    if (view == Details && !detailsLabel.isEmpty()) return detailsLabel;
    if (view == Report && !reportLabel.isEmpty()) return reportLabel;
    return label;
}

namespace FieldSpecs {

QStringList columns(const QList<FieldSpec> &specs, std::initializer_list<FieldSpec::Kind> kinds)
{
    QStringList out;
    for (const FieldSpec &spec : specs)
        if (std::find(kinds.begin(), kinds.end(), spec.kind) != kinds.end())
            out.append(spec.column);
    return out;
}

QString shownValue(const FieldSpec &spec, const Row &row)
{
    // A null date reaches displayDate as nullopt, not as text.
    if (spec.kind == FieldSpec::Kind::Date)
        return displayDate(
            row.isNull(spec.column) ? std::nullopt : std::optional<QString>(row.text(spec.column)));
    return row.text(spec.column);
}

QList<FieldSpec> inView(const QList<FieldSpec> &specs, FieldSpec::View view)
{
    QList<FieldSpec> out;
    for (const FieldSpec &spec : specs)
        if (spec.views.testFlag(view)) out.append(spec);
    return out;
}

} // namespace FieldSpecs
