#include "page_key.h"

using namespace Qt::StringLiterals;

namespace PageKeys {

QString name(PageKey key)
{
    switch (key) {
    case PageKey::Dashboard:
        return u"dashboard"_s;
    case PageKey::Incoming:
        return u"incoming"_s;
    case PageKey::Outgoing:
        return u"outgoing"_s;
    case PageKey::Employees:
        return u"employees"_s;
    case PageKey::Archive:
        return u"archive"_s;
    case PageKey::Search:
        return u"search"_s;
    case PageKey::Reports:
        return u"reports"_s;
    case PageKey::Users:
        return u"users"_s;
    case PageKey::Audit:
        return u"audit"_s;
    case PageKey::Backup:
        return u"backup"_s;
    case PageKey::About:
        return u"about"_s;
    }
    return {};
}

} // namespace PageKeys
