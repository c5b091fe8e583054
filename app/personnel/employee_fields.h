#pragma once

#include "core/field_definition.h"

#include <QList>
#include <QString>
#include <QStringList>

// The employee's fields, each written once for the form, the file view and the printed file.
namespace EmployeeFields {

using Kind = FieldDefinition::Kind;

// A labelled line of the file view or the printed file; date columns show as displayDate.
struct Line
{
    QString label;
    QString column;
    bool date = false;
};

const QList<FieldDefinition> &personalForm();
const QList<FieldDefinition> &jobForm();
// Both sections, personal first.
const QList<FieldDefinition> &all();

// The free-text and the date columns, in the order the form writes them.
const QStringList &textColumns();
const QStringList &dateColumns();

const QList<Line> &personalDetails();
const QList<Line> &jobDetails();
const QList<Line> &personalReport();
const QList<Line> &jobReport();

inline const QString married = QStringLiteral("متزوج");

} // namespace EmployeeFields
