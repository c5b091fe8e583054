#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

// The program's own modules (the program proper, the reading engine): found beside the
// program (Windows, and the build), where a Linux installation puts them (a folder of the
// libraries), or where the build made them (tests and benchmarks run from other folders).
namespace ProgramModules {

inline QString file(const QString &name)
{
    // Asked by a background task still running while the program ends: nothing is loaded.
    if (!QCoreApplication::instance()) return {};
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString &folder : {here,
             QDir(here).filePath(
                 QStringLiteral("../") + QString::fromUtf8(MIZFAR_MODULE_INSTALL_DIR)),
             QString::fromUtf8(MIZFAR_MODULE_BUILD_DIR)})
        for (const QString &suffix : {QStringLiteral(".dll"), QStringLiteral(".so")})
            if (const QString path = QDir(folder).filePath(name + suffix); QFileInfo::exists(path))
                return QDir::cleanPath(path);
    return {};
}

} // namespace ProgramModules

// An entry point of a module, found by its name.
#ifdef Q_OS_WIN
#define MIZFAR_MODULE_ENTRY extern "C" __declspec(dllexport)
#else
#define MIZFAR_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#endif
