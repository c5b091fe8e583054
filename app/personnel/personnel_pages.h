#pragma once

#include "core/page_entry.h"

#include <QList>

// The pages of the personnel files and the document archive.
QList<PageEntry> personnelPages();
