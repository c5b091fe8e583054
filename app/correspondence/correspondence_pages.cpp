/*
 * Builds the page entries with a factory lambda for each, so listing the pages creates no widget;
 * both registers use BooksPage, told apart by its flag, and carry the correspondence key alone,
 * while the other two also carry hr and viewer.
 */
#include "correspondence_pages.h"

#include "books_page.h"
#include "dashboard_page.h"
#include "search_page.h"

using namespace Qt::StringLiterals;

QList<PageEntry> correspondencePages()
{
    const QString hr = u"hr"_s;
    const QString letters = u"correspondence"_s;
    const QString viewer = u"viewer"_s;
    return {
        {u"dashboard"_s, 0, u"الرئيسية"_s, u"dashboard"_s, {hr, letters, viewer},
            [] { return new DashboardPage; }},
        {u"incoming"_s, 1, u"الوارد"_s, u"move_to_inbox"_s, {letters},
            [] { return new BooksPage(true); }},
        {u"outgoing"_s, 2, u"الصادر"_s, u"outbox"_s, {letters},
            [] { return new BooksPage(false); }},
        {u"search"_s, 5, u"البحث الشامل"_s, u"manage_search"_s, {hr, letters, viewer},
            [] { return new SearchPage; }},
    };
}
