#pragma once

#include "core/page_entry.h"

#include <QList>

// The scan inbox's page.
QList<PageEntry> inboxPages();
