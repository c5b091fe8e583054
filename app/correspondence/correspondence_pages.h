#pragma once

#include "core/page_entry.h"

#include <QList>

// The pages of the letter registers, the global search and the dashboard.
QList<PageEntry> correspondencePages();
