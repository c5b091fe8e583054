#pragma once

#include <QLocale>
#include <QString>

class QApplication;
class QWidget;

// The ground of the user interface: Arabic fixed as the language, right to left everywhere,
// the theme, and Qt's own texts in Arabic.
namespace ArchiveApp {

void configure(QApplication &app);
// The fixed Arabic locale of the interface.
QLocale locale();

} // namespace ArchiveApp
