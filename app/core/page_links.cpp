#include "page_links.h"

#include <QMetaObject>
#include <QWidget>

namespace {

PageLinks::Opener &opener()
{
    static PageLinks::Opener current;
    return current;
}

} // namespace

namespace PageLinks {

void setOpener(Opener open)
{
    opener() = std::move(open);
}

bool open(const QString &key, const QString &section)
{
    if (!opener()) return false;
    QWidget *page = opener()(key);
    if (!page) return false;
    if (!section.isEmpty()) QMetaObject::invokeMethod(page, "showSection", Q_ARG(QString, section));
    return true;
}

} // namespace PageLinks
