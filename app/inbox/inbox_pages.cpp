#include "inbox_pages.h"

#include "inbox_page.h"

using namespace Qt::StringLiterals;

QList<PageEntry> inboxPages()
{
    // Beside the registers and the archive it feeds.
    return {
        {u"inbox"_s, 4, u"صندوق المسح الضوئي"_s, u"document_scanner"_s,
            {u"hr"_s, u"correspondence"_s}, [] { return new InboxPage; }},
    };
}
