#pragma once

#include "data/row.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

// One field of a record kind, written once for every view of it: the form builds its widget
// from it, the details view and the printed report their labelled lines.
struct FieldDefinition
{
    // A password is shown hidden and written as typed (never trimmed); a switch is on or off
    // and written as 1 or 0.
    enum class Kind { Text, MultiLine, Password, Choice, Date, Switch, Photo, File };
    enum View { Form = 0x1, Details = 0x2, Report = 0x4 };
    Q_DECLARE_FLAGS(Views, View)

    QString column;
    QString label; // the form's label
    Kind kind = Kind::Text;
    QStringList options = {}; // Choice: the fixed options; none: options with data, set later
    QString defaultValue = {}; // Choice: shown for NULL, empty: the first option; Switch: "0"
                               // starts off when there is no value, empty: on
    int lines = 1; // MultiLine: the lines the field shows
    bool lineBreaks = true; // MultiLine: false for one paragraph wrapped over its lines
    bool required = false;
    QString requiredText = {}; // the error under a blank required field; empty: the usual one
    QString inputHint = {}; // "phone" or "email"
    bool blankIsNull = false; // Text: a blank is stored as NULL (a unique column)
    Views views = Views(Form | Details | Report);
    QString detailsLabel = {}; // empty: the form's label
    QString reportLabel = {}; // empty: the form's label

    QString labelIn(View view) const;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FieldDefinition::Views)

namespace FieldDefinitions {

inline const QString requiredText = QStringLiteral("هذا الحقل مطلوب");

// The columns of the given kinds, in the fields' order.
QStringList columns(
    const QList<FieldDefinition> &fields, std::initializer_list<FieldDefinition::Kind> kinds);
// The value as the views show it: a date as displayDate shows it, anything else as stored.
QString shownValue(const FieldDefinition &field, const Row &row);
// The fields a view shows, in order.
QList<FieldDefinition> inView(const QList<FieldDefinition> &fields, FieldDefinition::View view);

} // namespace FieldDefinitions
