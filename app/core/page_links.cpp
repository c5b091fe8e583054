/*
 * Holds two process-wide callbacks in function-local statics and forwards page and record requests
 * to them, turning a request down when its callback is unset.
 */
#include "page_links.h"

#include "data/session.h"

#include <QMetaObject>
#include <QWidget>

namespace {

PageLinks::Opener &opener()
{
    static PageLinks::Opener current;
    return current;
}

PageLinks::RecordOpener &recordOpener()
{
    static PageLinks::RecordOpener current;
    return current;
}

} // namespace

namespace PageLinks {

void setRecordOpener(RecordOpener open)
{
    recordOpener() = std::move(open);
}

bool canOpenRecord(const QString &kind)
{
    return recordOpener() && Session::can(kind);
}

QCoro::Task<> openRecord(QWidget *context, QString kind, qint64 id)
{
    if (!canOpenRecord(kind)) co_return;
    co_await recordOpener()(context, kind, id);
}

void setOpener(Opener open)
{
    opener() = std::move(open);
}

bool open(const QString &key, const QString &section)
{
    if (!opener()) return false;
    QWidget *page = opener()(key);
    if (!page) return false;
    // The method is looked up by name at run time and the outcome is ignored, so a page without it
    // still counts as opened.
    if (!section.isEmpty()) QMetaObject::invokeMethod(page, "showSection", Q_ARG(QString, section));
    return true;
}

} // namespace PageLinks
