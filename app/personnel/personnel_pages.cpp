/*
 * Lists the employees page and the document archive, each entry with a function that creates its
 * page when called.
 */
#include "personnel_pages.h"

#include "documents_page.h"
#include "employees_page.h"

using namespace Qt::StringLiterals;

QList<PageEntry> personnelPages()
{
    return {
        {u"employees"_s, 3, u"الموظفون"_s, u"badge"_s, {u"hr"_s}, [] { return new EmployeesPage; }},
        {u"archive"_s, 4, u"أرشفة الوثائق"_s, u"folder_copy"_s, {u"hr"_s, u"correspondence"_s},
            [] { return new DocumentsPage; }},
    };
}
