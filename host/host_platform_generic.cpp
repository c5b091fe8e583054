#include "host_platform.h"

namespace HostPlatform {

void beforeApplication()
{ }
void windowCreated(void *)
{ }

} // namespace HostPlatform
