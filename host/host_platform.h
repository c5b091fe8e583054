#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// What the host does before and around Qt on its platform: on Windows the console, COM, the
// arguments in UTF-8, the names in the version resource and the title bar that follows the
// light or dark setting; elsewhere little.
namespace HostPlatform {

void beforeApplication();
// The program's arguments, its name first.
QStringList arguments(int argc, char *argv[]);
// The company and product names that the data folder follows, when the executable carries
// them (its version resource on Windows); otherwise the build's own are used.
std::optional<std::pair<QString, QString>> identityNames();
// Once the window program's application object exists, before it takes the data folder's
// lock: on Linux the signals that end a desktop program close it as the user would.
void applicationCreated();
// Once the main window exists: on Windows its title bar follows the theme.
void windowCreated(void *nativeWindow);

} // namespace HostPlatform
