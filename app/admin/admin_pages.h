#pragma once

#include "core/page_entry.h"

#include <QList>

// The pages of administration: accounts, the audit log, backup and restore, the information.
QList<PageEntry> adminPages();
