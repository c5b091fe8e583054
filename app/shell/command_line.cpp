#include "command_line.h"

#include "core/startup.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/archive_check.h"
#include "data/background.h"
#include "data/instance_lock.h"
#include "data/live_backup.h"
#include "data/session_store.h"
#include "reading/reading_queue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString backupOption = u"backup"_s;
const QString verifyOption = u"verify-backup"_s;
const QString restoreOption = u"restore"_s;
const QString checkOption = u"check-archive"_s;
const QString readOption = u"read-attachments"_s;
const QString yesOption = u"yes"_s;

const QString usage = u"الاستعمال:\n"
                      "  mizfar --backup <مجلد>            نسخة احتياطية كاملة في المجلد\n"
                      "  mizfar --verify-backup <ملف>      فحص نسخة احتياطية دون تغيير أي شيء\n"
                      "  mizfar --restore <ملف> --yes      استعادة نسخة احتياطية\n"
                      "  mizfar --check-archive            فحص ملفات الأرشيف دون تغيير أي شيء\n"
                      "  mizfar --read-attachments         قراءة نص المرفقات التي لم تُقرأ بعد"_s;

void say(std::FILE *stream, QString text)
{
    // The marks that keep a path in its order inside Arabic text in the window are hidden
    // characters in a log file or a console.
    text.remove(QRegularExpression(u"[\u200e\u200f\u2066-\u2069]"_s));
    std::fputs((text + u"\n"_s).toUtf8().constData(), stream);
    std::fflush(stream);
}

QCoro::Task<int> perform(QString command, QString target, bool confirmed)
{
    const QString path = QFileInfo(target).absoluteFilePath();
    const QString dataFolder = AppDatabase::defaultFolder();
    if (command == verifyOption) {
        // Reads the file only, and opens nothing. Its temporary folder is kept from the
        // clean-up of a window that starts meanwhile (when there is a data folder to say so).
        std::optional<WorkLock> reading;
        if (QFileInfo(dataFolder).isDir()) reading.emplace(dataFolder, WorkLock::Work::Reading);
        co_await Background::run([path] { BackupArchive::verify(path); });
        say(stdout, u"النسخة سليمة: "_s + path);
        co_return 0;
    }
    if (command == checkOption) {
        // Reads the archive only; the window, while it runs, has the same check on its backup
        // page.
        InstanceLock lock(dataFolder);
        if (!lock.acquired()) {
            say(stderr, lock.refusal());
            co_return 1;
        }
        co_await startDataLayer();
        int shown = -1;
        const ArchiveCheck found = co_await ArchiveCheck::run(
            AppDatabase::instance(), AppFiles::root(), [&shown](int done, int total) {
                // A line per tenth, so that a log of a big archive stays readable.
                const int tenth = total > 0 ? done * 10 / total : 10;
                if (tenth == shown) return;
                shown = tenth;
                // Beside the report, not in it: a script that keeps the report gets it alone.
                say(stderr, u"فحص ملفات الأرشيف: %1 من %2"_s.arg(done).arg(total));
            });
        say(stdout, found.report());
        co_return found.sound() ? 0 : 2;
    }
    if (command == readOption) {
        // The window reads them itself while it runs.
        InstanceLock lock(dataFolder);
        if (!lock.acquired()) {
            say(stderr, lock.refusal());
            co_return 1;
        }
        co_await startDataLayer();
        ReadingQueue queue(AppDatabase::instance());
        int shown = -1;
        const int read = co_await queue.runOnce([&shown](int done, int total) {
            // A line per hundredth, so that a log of a big archive stays readable.
            const int step = total > 0 ? done * 100 / total : 100;
            if (step == shown) return;
            shown = step;
            say(stderr, u"قراءة المرفقات: %1 من %2"_s.arg(done).arg(total));
        });
        say(stdout, u"قُرئ نص %1 من المرفقات."_s.arg(read));
        co_return 0;
    }
    if (command == restoreOption && !confirmed) {
        say(stderr, u"الاستعادة تستبدل قاعدة البيانات الحالية؛ أضف --yes لتأكيدها."_s);
        co_return 1;
    }
    InstanceLock lock(dataFolder);
    if (!lock.acquired() && (command == restoreOption || !lock.heldElsewhere())) {
        say(stderr, lock.refusal());
        co_return 1;
    }
    if (command == backupOption) {
        if (!QFileInfo(path).isDir())
            throw AppError::raw(u"المجلد غير موجود: "_s + QDir::toNativeSeparators(path));
        if (!lock.acquired()) {
            // The window works on the archive (a nightly task on a PC left on): the database
            // is copied beside it, never closed under it.
            co_await AppFiles::init();
            const QString database = QDir(dataFolder).filePath(u"archive.db"_s);
            const QString root = AppFiles::root();
            const QString written = co_await Background::run([database, path, root] {
                const WorkLock reading(QFileInfo(database).absolutePath(), WorkLock::Work::Reading);
                if (!reading.acquired())
                    throw AppError::of(AppError::Kind::Busy, reading.refusal());
                return LiveBackup::write(database, path, root);
            });
            say(stdout, written);
            co_return 0;
        }
        co_await startDataLayer();
        const QString written
            = co_await AppDatabase::instance().backupDatabase(path, AppFiles::root());
        say(stdout, written);
        co_return 0;
    }
    // The live database is never opened first: a damaged one is exactly what a restore has to
    // replace.
    co_await startArchiveFolder();
    co_await AppDatabase::instance().restoreDatabase(path, AppFiles::root());
    // As after a restore in the window: the next start asks for a login.
    co_await SessionStore::clear();
    say(stdout, u"تمت الاستعادة بنجاح. سيُطلب تسجيل الدخول عند فتح البرنامج."_s);
    co_return 0;
}

} // namespace

namespace CommandLine {

bool isCommand(const QStringList &arguments)
{
    for (const QString &a : arguments.mid(1))
        for (const QString &o :
            {backupOption, verifyOption, restoreOption, checkOption, readOption, u"help"_s})
            if (a == u"--"_s + o || a.startsWith(u"--"_s + o + u"="_s)) return true;
    return false;
}

int run(const QStringList &arguments)
{
    // What the clerk (or the log of a scheduled task) reads is the Arabic outcome alone; the
    // program's diagnostics are shown only when asked for.
    if (!qEnvironmentVariableIsSet("MIZFAR_DEBUG"))
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtCriticalMsg || type == QtFatalMsg) say(stderr, text);
        });
    QCommandLineParser parser;
    parser.addOption({backupOption, u"Writes a full backup into the folder."_s, u"folder"_s});
    parser.addOption({verifyOption, u"Checks a backup file completely."_s, u"file"_s});
    parser.addOption({restoreOption, u"Restores a backup file."_s, u"file"_s});
    parser.addOption({checkOption, u"Checks every stored file against its fingerprint."_s});
    parser.addOption({readOption, u"Reads the text of every attachment not read yet."_s});
    parser.addOption({yesOption, u"Confirms a restore."_s});
    parser.addOption({u"help"_s, u"Shows how to use these options."_s});
    if (!parser.parse(arguments)) {
        // Qt's own message is in English: the clerk is shown how to call instead.
        say(stderr, usage);
        return 1;
    }
    if (parser.isSet(u"help"_s)) {
        say(stdout, usage);
        return 0;
    }
    QStringList chosen;
    for (const QString &o : {backupOption, verifyOption, restoreOption, checkOption, readOption})
        if (parser.isSet(o)) chosen.append(o);
    if (chosen.size() != 1 || !parser.positionalArguments().isEmpty()) {
        say(stderr, usage);
        return 1;
    }
    const QString command = chosen.first();
    const QString target
        = command == checkOption || command == readOption ? QString() : parser.value(command);
    const bool confirmed = parser.isSet(yesOption);

    int code = 1;
    QTimer::singleShot(0, [&] {
        [](QString command, QString target, bool confirmed, int &code) -> QCoro::Task<> {
            try {
                code = co_await perform(command, target, confirmed);
            } catch (const std::exception &e) {
                say(stderr, QString::fromUtf8(e.what()));
                code = 1;
            }
            QCoreApplication::exit(0);
        }(command, target, confirmed, code);
    });
    QCoreApplication::exec();
    return code;
}

} // namespace CommandLine
