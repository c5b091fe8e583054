#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

// The program itself (MIZFAR_BINARY, the test target's) started as a process of its own under a
// test's home folder, as a scheduled task or an administrator's command prompt starts it.
namespace ProgramProcess {

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Where the program keeps its data under `home`, as it names the folder itself.
inline QString dataFolder(const QString &home)
{
    return home + QStringLiteral("/.local/share/Mizfar/Mizfar/employee_archive_system");
}
inline QString archiveRoot(const QString &home)
{
    return home + QStringLiteral("/Documents/employee_archive_files");
}

// The program's environment under `home`: a scheduled task's (no desktop), or the window's,
// drawn offscreen. The desktop's session bus stays: the credential store is reached over it.
inline QProcessEnvironment environment(const QString &home, bool window)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("MIZFAR_DEBUG"));
    if (window)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    else
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// The program without its window, with its arguments; `input` and a line's end on its
// standard input when given (a password), which is then closed.
inline Result run(
    const QString &home, const QStringList &arguments, const std::optional<QString> &input = {})
{
    QProcess p;
    p.setProcessEnvironment(environment(home, false));
    p.start(QString::fromUtf8(MIZFAR_BINARY), arguments);
    if (input) {
        p.write((*input + u'\n').toUtf8());
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(120000)) return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
        QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

} // namespace ProgramProcess
