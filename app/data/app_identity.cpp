/*
 * Cleans the company and product names into folder-level names and sets them on the application
 * object, from which Qt builds its standard data paths.
 */
#include "app_identity.h"

#include "app_identity_config.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace AppIdentity {

QString folderSafe(const QString &name)
{
    static const QRegularExpression forbidden(uR"([<>:"/\\|?*])"_s);
    static const QRegularExpression trailing(uR"([\s.]+$)"_s);
    QString safe = name;
    safe.replace(forbidden, u"_"_s);
    // Runs after the replacement, so "A/B?." ends as "A_B_", and a name of dots alone ends empty.
    safe.remove(trailing);
    return safe;
}

void apply(const QString &company, const QString &product)
{
    QString productName = folderSafe(product);
    // Tested after cleaning, so a product name of dots alone also takes the executable's name.
    if (productName.isEmpty())
        productName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QCoreApplication::setOrganizationName(folderSafe(company));
    QCoreApplication::setApplicationName(productName);
}

void apply()
{
    apply(QString::fromUtf8(MIZFAR_COMPANY_NAME), QString::fromUtf8(MIZFAR_PRODUCT_NAME));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(MIZFAR_VERSION_TEXT));
}

} // namespace AppIdentity
