#pragma once

// What the host does before and around Qt on its platform: on Windows the console, COM and
// the title bar that follows the light or dark setting; elsewhere nothing.
namespace HostPlatform {

void beforeApplication();
void windowCreated(void *nativeWindow);

} // namespace HostPlatform
