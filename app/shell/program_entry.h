#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class QApplication;
class QWidget;

// The program proper is a module (mizfar_app) that the mizfar executable loads: the window
// comes up with Qt Widgets alone, and the archive, its pages and the libraries they need (SQL,
// PDF, printing, cryptography, ZIP) are loaded while it is on its way. These are the module's
// entry points, found by their names.
namespace ProgramEntry {

// The company and product names the data folder follows, when the executable carries them.
using Names = std::optional<std::pair<QString, QString>>;

// Runs the command-line options, without a window (a QCoreApplication exists); gives the exit
// code.
using Command = int (*)(const QStringList &arguments, const Names &names);
inline constexpr const char *commandSymbol = "mizfar_command";

// Opens the program in the window, shown and still empty (a QApplication exists). False when
// the program must end at once (another Mizfar holds the archive), with its exit code.
using Open = bool (*)(QApplication &app, QWidget &window, const Names &names, int *exitCode);
inline constexpr const char *openSymbol = "mizfar_open";

} // namespace ProgramEntry
