#pragma once

#include <QLocale>
#include <QString>

class QApplication;
class QWidget;

// The ground of the user interface: Arabic fixed as the language, right to left everywhere,
// the theme, and Qt's own texts in Arabic.
namespace ArchiveApp {

// Before the first window: the locale, the direction, the theme's colours and style sheet.
void configure(QApplication &app);
// What the first window, blank until the archive has opened, does not need: the interface's
// font and Qt's texts in Arabic. Called once it is shown, before anything with text is.
void configureTexts(QApplication &app);
// The fixed Arabic locale of the interface.
QLocale locale();

} // namespace ArchiveApp
