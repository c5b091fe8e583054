#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The employee's fields as the form, the file view and the printed file show them. Each page
// is built from these tables, so a label or an order is written once.
namespace EmployeeFields {

enum class Kind { Text, Date, Choice, Photo };

struct FormField
{
    QString column;
    QString label;
    Kind kind = Kind::Text;
    QStringList options = {};
    int lines = 1;
    bool required = false;
    QString inputHint = {}; // "phone", "email" or empty
};

// A labelled line of the file view or the printed file; date columns show as displayDate.
struct Line
{
    QString label;
    QString column;
    bool date = false;
};

const QList<FormField> &personalForm();
const QList<FormField> &jobForm();

// The 29 free-text columns and the 9 date columns, in the order the form writes them.
const QStringList &textColumns();
const QStringList &dateColumns();

const QList<Line> &personalDetails();
const QList<Line> &jobDetails();
const QList<Line> &personalReport();
const QList<Line> &jobReport();

inline const QString married = QStringLiteral("متزوج");

} // namespace EmployeeFields
