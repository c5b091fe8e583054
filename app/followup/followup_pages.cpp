#include "followup_pages.h"

#include "follow_up_page.h"

using namespace Qt::StringLiterals;

QList<PageEntry> followUpPages()
{
    // Beside the dashboard: the first thing to look at in the morning.
    return {
        {u"followup"_s, 0, u"المتابعة"_s, u"notification_important"_s,
            {u"hr"_s, u"correspondence"_s}, [] { return new FollowUpPage; }},
    };
}
