/*
 * Moves HOME and TMPDIR into a temporary folder for as long as a TestHome lives, then puts the old
 * values back, and runs the nested event loop behind await() under a time limit. The folder
 * getters ask QStandardPaths at each call, so they follow the changed environment.
 */
#include "test_home.h"

#include "app_files.h"
#include "program_modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The tests load the program's modules (the reading engine) from where the build made them.
[[maybe_unused]] const bool modulesFound = [] {
    ProgramModules::alsoIn() = QString::fromUtf8(MIZFAR_MODULE_BUILD_DIR);
    return true;
}();

} // namespace

TestHome::TestHome()
    : _oldHome(qgetenv("HOME"))
    , _oldTmp(qgetenv("TMPDIR"))
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(_dir.path()).mkpath(u"Documents"_s);
    QDir(_dir.path()).mkpath(u"tmp"_s);
    qputenv("HOME", QFile::encodeName(_dir.path()));
    qputenv("TMPDIR", QFile::encodeName(_dir.path() + u"/tmp"_s));
}

TestHome::~TestHome()
{
    qputenv("HOME", _oldHome);
    qputenv("TMPDIR", _oldTmp);
}

QString TestHome::documents() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString TestHome::archiveRoot() const
{
    return QDir(documents()).filePath(AppFiles::folderName());
}

QString TestHome::dataFolder() const
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(u"employee_archive_system"_s);
}

namespace detail {

void runLoop(QEventLoop &loop, const bool &done)
{
    // A task that never suspended has already called quit(), which does nothing before exec();
    // entering the loop now would wait out the full 60 s.
    if (done) return;
    QTimer timeout;
    bool timedOut = false;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&]() {
        timedOut = true;
        loop.quit();
    });
    timeout.start(60'000);
    loop.exec();
    // A task that finishes just as the timer fires still counts as done.
    if (timedOut && !done) throw std::runtime_error("awaited step did not finish within 60 s");
}

} // namespace detail
