/*
 * Holds the fixed table of roles and turns a stored role into its short label.
 */
#include "user_roles.h"

using namespace Qt::StringLiterals;

namespace UserRoles {

const QList<Role> &all()
{
    static const QList<Role> roles = {
        {admin, u"مدير النظام"_s, u"مدير النظام - جميع الصلاحيات"_s},
        {u"hr"_s, u"الموارد البشرية"_s, u"الموارد البشرية - الموظفون والوثائق والتقارير"_s},
        {u"correspondence"_s, u"الوارد والصادر"_s, u"الوارد والصادر - الكتب والوثائق والتقارير"_s},
        {viewer, u"مشاهدة وتقارير"_s, u"مشاهدة وتقارير فقط"_s},
    };
    return roles;
}

QString listLabel(const QString &key)
{
    for (const Role &role : all())
        if (role.key == key) return role.listLabel;
    // An unknown or empty key ends here, so the viewer must stay last in the table.
    return all().last().listLabel;
}

} // namespace UserRoles
