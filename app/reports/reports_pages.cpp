/*
 * Offers the reports page as one entry, built when its lambda runs.
 */
#include "reports_pages.h"

#include "reports_page.h"

using namespace Qt::StringLiterals;

QList<PageEntry> reportsPages()
{
    // The page has no parent, so the lambda's caller must own it.
    return {
        {u"reports"_s, 6, u"التقارير والطباعة"_s, u"assessment"_s,
            {u"hr"_s, u"correspondence"_s, u"viewer"_s}, [] { return new ReportsPage; }},
    };
}
