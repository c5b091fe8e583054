#pragma once

#include "core/page_entry.h"

#include <QList>

// The reports page.
QList<PageEntry> reportsPages();
