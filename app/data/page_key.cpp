/*
 * Turns a page key into its word by position in a list; a key past its end gives an empty string.
 */
#include "page_key.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace PageKeys {

QString name(PageKey key)
{
    // In the order of PageKey.
    static const QStringList names = {u"dashboard"_s, u"incoming"_s, u"outgoing"_s, u"employees"_s,
        u"archive"_s, u"search"_s, u"reports"_s, u"users"_s, u"audit"_s, u"backup"_s, u"about"_s};
    return names.value(static_cast<int>(key));
}

} // namespace PageKeys
