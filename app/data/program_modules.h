#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// The program's own modules (the program proper, the reading engine): found beside the
// program (Windows, and the build), or where a Linux installation puts them (a folder of the
// libraries). Nowhere else, so an installed program cannot take another build's.
namespace ProgramModules {

// One more folder to look in, for the build's own programs that run from other folders
// (tests, benchmarks): set before anything is loaded.
inline QString &alsoIn()
{
    static QString folder;
    return folder;
}

inline QString file(const QString &name)
{
    // Asked by a background task still running while the program ends: nothing is loaded.
    if (!QCoreApplication::instance()) return {};
    const QString here = QCoreApplication::applicationDirPath();
    QStringList folders {here,
        QDir(here).filePath(QStringLiteral("../") + QString::fromUtf8(MIZFAR_MODULE_INSTALL_DIR))};
    if (!alsoIn().isEmpty()) folders.append(alsoIn());
    for (const QString &folder : folders)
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
