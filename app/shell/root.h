#pragma once

class QWidget;

// What assembles the program: the navigation stack whose first page is the start-up gate,
// which leads to the welcome pages, the login screen or the home screen with every page.
namespace Shell {

// The root frame. Call once the data layer has started.
QWidget *createRoot();

} // namespace Shell
