#pragma once

#include <QList>
#include <QString>

// The four roles an account can have: the value stored in users.role, the short label of the
// users list and the longer label of the account form, in the form's order.
namespace UserRoles {

struct Role
{
    QString key;
    QString listLabel;
    QString formLabel;
};

const QList<Role> &all();
// The list label of a stored role; any value that is not one of the first three reads as the
// viewer's.
QString listLabel(const QString &key);

inline const QString admin = QStringLiteral("admin");
inline const QString viewer = QStringLiteral("viewer");

} // namespace UserRoles
