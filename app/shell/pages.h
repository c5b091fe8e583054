#pragma once

#include "core/page_entry.h"

#include <QList>

// Every page of the home screen, as the feature folders declare them, in the navigation's
// order. Collecting them also gives the session its role table, so a page is named once.
namespace Pages {

const QList<PageEntry> &all();
// The pages the current session may open, in order.
QList<PageEntry> visible();

} // namespace Pages
