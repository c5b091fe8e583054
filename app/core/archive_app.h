#pragma once

#include <QLocale>
#include <QString>

class QApplication;
class QWidget;

// The root of the user interface: Arabic fixed as the language, right to left everywhere, the
// theme, Qt's own texts in Arabic, and the navigation stack whose first page is the start-up
// gate.
namespace ArchiveApp {

void configure(QApplication &app);
// The fixed Arabic locale of the interface.
QLocale locale();
// The frame with the start-up gate as its first page. Call once the data layer has started.
QWidget *createRoot();

} // namespace ArchiveApp
