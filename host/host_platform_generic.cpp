#include "host_platform.h"

namespace HostPlatform {

void beforeApplication()
{ }

QStringList arguments(int argc, char *argv[])
{
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out.append(QString::fromLocal8Bit(argv[i]));
    return out;
}

std::optional<std::pair<QString, QString>> identityNames()
{
    return std::nullopt;
}

void windowCreated(void *)
{ }

} // namespace HostPlatform
