#pragma once

#include "core/page_entry.h"

#include <QList>

// The follow-up page, as the shell lists it.
QList<PageEntry> followUpPages();
