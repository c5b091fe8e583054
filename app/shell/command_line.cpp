#include "command_line.h"

#include "core/platform.h"
#include "core/server_access.h"
#include "core/startup.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/archive_check.h"
#include "data/background.h"
#include "data/backup_places.h"
#include "data/backups.h"
#include "data/instance_lock.h"
#include "data/live_backup.h"
#include "data/server_connection.h"
#include "data/server_probe.h"
#include "data/server_roles.h"
#include "data/server_settings.h"
#include "data/server_trust.h"
#include "data/session_store.h"
#include "reading/reading_queue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString backupOption = u"backup"_s;
const QString verifyOption = u"verify-backup"_s;
const QString restoreOption = u"restore"_s;
const QString checkOption = u"check-archive"_s;
const QString readOption = u"read-attachments"_s;
const QString connectOption = u"connect-server"_s;
const QString disconnectOption = u"disconnect-server"_s;
const QString moveOption = u"move-to-server"_s;
const QString cancelMoveOption = u"cancel-move"_s;
const QString setUpOption = u"set-up-server"_s;
const QString yesOption = u"yes"_s;
const QString newArchiveOption = u"new-archive"_s;
// Where the office's server is, for --connect-server, --move-to-server and --set-up-server.
// How the server is known: the office's certificate authority, or the fingerprint of the
// server's own certificate that the administrator accepts.
const QString caFileOption = u"ca-file"_s;
const QString acceptOption = u"accept-certificate"_s;
const QStringList addressOptions
    = {u"host"_s, u"port"_s, u"database"_s, u"user"_s, caFileOption, acceptOption};

const QString usage
    = u"الاستعمال:\n"
      "  mizfar --backup <مجلد>            نسخة احتياطية كاملة في المجلد\n"
      "  mizfar --verify-backup <ملف>      فحص نسخة احتياطية دون تغيير أي شيء\n"
      "  mizfar --restore <ملف> --yes      استعادة نسخة احتياطية\n"
      "  mizfar --check-archive            فحص ملفات الأرشيف دون تغيير أي شيء\n"
      "  mizfar --read-attachments         قراءة نص المرفقات التي لم تُقرأ بعد\n"
      "  mizfar --connect-server --host <الخادم> [--port <المنفذ>] --database "
      "<القاعدة> --user <المستخدم> [--new-archive]\n"
      "                                    العمل على أرشيف خادم المكتب؛ تُقرأ كلمة "
      "المرور من الإدخال\n"
      "  mizfar --move-to-server --host <الخادم> [--port <المنفذ>] --database "
      "<القاعدة> --user <المستخدم>\n"
      "                                    نقل أرشيف هذا الجهاز إلى قاعدة فارغة على "
      "الخادم ثم العمل عليه\n"
      "      ومعهما: --ca-file <ملف> شهادة جهة الشهادات للمكتب، أو "
      "--accept-certificate <البصمة>\n"
      "      لقبول شهادة الخادم نفسه بعد مطابقة بصمتها (يطبعها الأمر دونهما)\n"
      "  mizfar --cancel-move [--host <الخادم> [--port <المنفذ>] --database <القاعدة> "
      "--user <المستخدم>]\n"
      "                                    إلغاء نقل لم يكتمل إلى الخادم وإفراغ قاعدته، من أي "
      "جهاز\n"
      "  mizfar --set-up-server --host <الخادم> [--port <المنفذ>] --database "
      "<القاعدة> --user <مالك القاعدة>\n"
      "                                    إعداد أدوار الأرشيف على الخادم بحساب مالكه، "
      "مرة واحدة\n"
      "  mizfar --disconnect-server        العودة إلى أرشيف هذا الجهاز وحده"_s;

void say(std::FILE *stream, QString text)
{
    // The marks that keep a path in its order inside Arabic text in the window are hidden
    // characters in a log file or a console.
    text.remove(QRegularExpression(u"[\u200e\u200f\u2066-\u2069]"_s));
    std::fputs((text + u"\n"_s).toUtf8().constData(), stream);
    std::fflush(stream);
}

// The server named on the command line, with the password read from the standard input.
std::optional<ServerAddress> addressFrom(const QHash<QString, QString> &given)
{
    ServerAddress address;
    address.host = given.value(u"host"_s).trimmed();
    address.database = given.value(u"database"_s).trimmed();
    address.user = given.value(u"user"_s).trimmed();
    bool ok = true;
    if (given.contains(u"port"_s)) address.port = given.value(u"port"_s).trimmed().toInt(&ok);
    if (!ok || !address.isComplete()) return std::nullopt;
    return address;
}

int incompleteAddress()
{
    say(stderr,
        u"اذكر الخادم والقاعدة والمستخدم: --host و--database و--user، والمنفذ "
        "(--port) رقماً إن لم يكن 5432."_s);
    return 1;
}

// How the server named on the command line is known: the office's authority given, the
// certificate accepted for it before, or its certificate now accepted by the fingerprint the
// administrator typed. Otherwise the fingerprint is printed, and nothing is sent to the server.
QCoro::Task<bool> trusted(ServerAddress &address, QHash<QString, QString> given)
{
    if (given.contains(caFileOption)) {
        const QFileInfo ca(given.value(caFileOption).trimmed());
        if (!ca.isFile()) {
            say(stderr, u"لا يوجد ملف شهادة جهة الشهادات %1."_s.arg(ca.filePath()));
            co_return false;
        }
        address.caFile = ca.absoluteFilePath();
        co_return true;
    }
    const QString folder = AppDatabase::defaultFolder();
    const bool typed = given.contains(acceptOption);
    if (!typed) {
        ServerSettings settings;
        try {
            settings = co_await Background::run([folder] { return ServerSettings::load(folder); });
        } catch (const AppError &) { }
        if (settings.server.host == address.host && settings.server.port == address.port
            && !settings.server.acceptedCertificate.isEmpty()) {
            address.acceptedCertificate = settings.server.acceptedCertificate;
            co_return true;
        }
    }
    const QString wanted = ServerTrust::normalFingerprint(given.value(acceptOption));
    if (typed && wanted.isEmpty()) {
        say(stderr, u"البصمة بعد --accept-certificate ليست بصمة SHA-256 (64 خانة ست عشرية)."_s);
        co_return false;
    }
    const QString host = address.host;
    const int port = address.port;
    const ServerTrust::Certificate shown
        = co_await Background::run([host, port] { return ServerTrust::fetch(host, port); });
    if (!shown.selfSigned) {
        say(stderr,
            u"شهادة الخادم %1 صادرة عن جهة شهادات: أعطِ ملف شهادة تلك الجهة بـ --ca-file."_s.arg(
                host));
        co_return false;
    }
    if (!typed) {
        say(stderr,
            u"لم تُعتمد هوية الخادم %1 بعد، ولم يُرسل إليه شيء. بصمة شهادته (SHA-256):\n%2\n"
            "طابقها مع بصمة شهادة الخادم عند مديره (openssl x509 -in server.crt -noout "
            "-fingerprint -sha256)، ثم أعد الأمر ومعه:\n--accept-certificate %2"_s.arg(
                host, shown.fingerprint));
        co_return false;
    }
    if (wanted != shown.fingerprint) {
        say(stderr,
            u"بصمة شهادة الخادم %1 ليست البصمة المعطاة، فلم تُقبل ولم يُرسل إليه شيء. بصمته:\n%2"_s
                .arg(host, shown.fingerprint));
        co_return false;
    }
    address.acceptedCertificate
        = co_await Background::run([folder, shown] { return ServerTrust::keep(folder, shown); });
    co_return true;
}

bool askPassword(ServerAddress &address)
{
    const std::optional<QString> password
        = Platform::readSecret(u"كلمة مرور %1 على الخادم: "_s.arg(address.user));
    if (!password) {
        say(stderr, u"لم تُدخل كلمة المرور."_s);
        return false;
    }
    address.password = *password;
    return true;
}

QCoro::Task<int> connectServer(QHash<QString, QString> given, bool newArchive)
{
    std::optional<ServerAddress> address = addressFrom(given);
    if (!address) co_return incompleteAddress();
    // The window works on the archive it opened: it is not switched under it.
    InstanceLock lock(AppDatabase::defaultFolder());
    if (!lock.acquired()) {
        say(stderr, lock.refusal());
        co_return 1;
    }
    if (!co_await trusted(*address, given) || !askPassword(*address)) co_return 1;
    const ServerAddress probed = *address;
    const ServerProbe found
        = co_await Background::run([probed] { return ServerProbe::of(probed); });
    if (found.found == ServerProbe::Found::Foreign || found.found == ServerProbe::Found::Newer
        || found.found == ServerProbe::Found::Unfinished) {
        say(stderr, found.summary());
        co_return 1;
    }
    if (found.found == ServerProbe::Found::Empty && !newArchive) {
        // An empty archive is started only when asked: the office's archive is more likely on
        // a PC, to be moved there.
        say(stderr,
            u"قاعدة البيانات على الخادم فارغة. انقل إليها أرشيف هذا الجهاز "
            "(mizfar --move-to-server)، أو أضف --new-archive لبدء أرشيف جديد فارغ فيها."_s);
        co_return 1;
    }
    co_await startArchiveFolder();
    co_await ServerAccess::switchTo(address);
    // Opened once here: an archive of an older version is brought forward now, and a new one
    // made.
    co_await AppDatabase::instance().init();
    const ServerProbe now = co_await Background::run([probed] { return ServerProbe::of(probed); });
    say(stdout,
        u"صار هذا الجهاز يعمل على أرشيف خادم المكتب %1.\n"_s.arg(address->name()) + now.summary());
    co_return 0;
}

QCoro::Task<int> moveToServer(QHash<QString, QString> given)
{
    std::optional<ServerAddress> address = addressFrom(given);
    if (!address) co_return incompleteAddress();
    InstanceLock lock(AppDatabase::defaultFolder());
    if (!lock.acquired()) {
        say(stderr, lock.refusal());
        co_return 1;
    }
    if (co_await ServerAccess::wanted()) {
        say(stderr,
            u"هذا الجهاز يعمل على أرشيف خادم المكتب؛ لا أرشيف عليه يُنقل. للعودة إلى "
            "أرشيفه: mizfar --disconnect-server"_s);
        co_return 1;
    }
    if (!co_await trusted(*address, given) || !askPassword(*address)) co_return 1;
    co_await startDataLayer();
    BackupArchive::Control control;
    QString shown;
    control.progress = [&shown](const BackupArchive::Progress &p) {
        // A line per tenth of each step.
        const QString line
            = p.total > 0 ? u"%1: %2%"_s.arg(p.step).arg(p.done * 10 / p.total * 10) : p.step;
        if (line == shown) return;
        shown = line;
        say(stderr, line);
    };
    const ServerTransfer::Report report
        = co_await ServerAccess::moveTo(*address, AppFiles::root(), control);
    co_await AppDatabase::instance().init();
    say(stdout, report.summary());
    say(stdout,
        u"صار هذا الجهاز يعمل على أرشيف خادم المكتب %1، وبقي أرشيفه في ملفه كما كان."_s.arg(
            address->name()));
    co_return 0;
}

// From any PC: the server this PC works on, or the one named (a PC off the server, such as
// the one the move started from).
QCoro::Task<int> cancelMove(QHash<QString, QString> given)
{
    InstanceLock lock(AppDatabase::defaultFolder());
    if (!lock.acquired()) {
        say(stderr, lock.refusal());
        co_return 1;
    }
    std::optional<ServerAddress> address;
    if (given.isEmpty()) {
        address = co_await ServerAccess::configured();
        if (!address) {
            say(stderr,
                u"هذا الجهاز لا يعمل على خادم المكتب؛ اذكر الخادم: --host و--database "
                "و--user."_s);
            co_return 1;
        }
    } else {
        address = addressFrom(given);
        if (!address) co_return incompleteAddress();
        // A PC that never knew this server is told its certificate here, as by the other
        // commands, so that any PC can leave a cut move.
        if (!co_await trusted(*address, given) || !askPassword(*address)) co_return 1;
    }
    co_await startArchiveFolder();
    const QString kept = co_await AppDatabase::instance().backups().abandonMove(*address);
    say(stdout,
        u"أُلغي النقل الذي لم يكتمل، وصارت قاعدة البيانات على الخادم %1 فارغة؛ انقل إليها "
        "الأرشيف من جديد (mizfar --move-to-server) أو استعد عليها نسخة احتياطية."_s.arg(
            address->name()));
    say(stdout, u"نسخة ما كان على الخادم قبل الإلغاء: "_s + kept);
    co_return 0;
}

// The administrator's step on the server, with the account that owns the archive's database:
// this PC keeps working on whatever archive it worked on, and keeps no password.
QCoro::Task<int> setUpServer(QHash<QString, QString> given)
{
    std::optional<ServerAddress> address = addressFrom(given);
    if (!address) co_return incompleteAddress();
    if (!co_await trusted(*address, given) || !askPassword(*address)) co_return 1;
    const ServerAddress owner = *address;
    co_await Background::run([owner] {
        const QString name = u"mizfar-set-up"_s;
        {
            QSqlDatabase db = ServerConnection::open(owner, name, u"mizfar-set-up"_s);
            ServerRoles::setUp(db);
        }
        ServerConnection::close(name);
    });
    say(stdout,
        u"أُعدّت أدوار الأرشيف على الخادم %1: %2 و%3 و%4 و%5."_s.arg(address->name(),
            ServerRoles::groupRole(address->database, u"admin"_s),
            ServerRoles::groupRole(address->database, u"hr"_s),
            ServerRoles::groupRole(address->database, u"correspondence"_s),
            ServerRoles::groupRole(address->database, u"viewer"_s)));
    co_return 0;
}

QCoro::Task<int> disconnectServer()
{
    InstanceLock lock(AppDatabase::defaultFolder());
    if (!lock.acquired()) {
        say(stderr, lock.refusal());
        co_return 1;
    }
    co_await startArchiveFolder();
    co_await ServerAccess::switchTo(std::nullopt);
    say(stdout, u"صار هذا الجهاز يعمل على أرشيفه وحده."_s);
    co_return 0;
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
        const QStringList changed
            = co_await Background::run([path] { return BackupArchive::verify(path); });
        if (!changed.isEmpty()) {
            // Whole, and restorable, but not what was archived: said as the backup and the
            // restore say it, and told to a script by the exit code.
            say(stdout, u"النسخة كاملة: "_s + path);
            say(stderr, BackupArchive::changedWarning(changed));
            co_return 2;
        }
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
    // Files not as they were archived, named by the backup and the restore alike; a script sees
    // them in the exit code, 2.
    auto changed = std::make_shared<QStringList>();
    BackupArchive::Control control;
    control.changed = [changed](const QStringList &files) { *changed = files; };
    const auto ended = [changed](int code) {
        if (changed->isEmpty()) return code;
        say(stderr, BackupArchive::changedWarning(*changed));
        return 2;
    };
    if (command == backupOption) {
        if (!QFileInfo(path).isDir())
            throw AppError::raw(u"المجلد غير موجود: "_s + QDir::toNativeSeparators(path));
        if (co_await ServerAccess::wanted()) {
            // The office's server, read on a connection of this program's own while the window
            // and the other PCs go on working.
            co_await AppFiles::init();
            co_await openDatabase();
            const QString written
                = co_await AppDatabase::instance().backupDatabase(path, AppFiles::root(), control);
            say(stdout, written);
            BackupPlaces::remember(dataFolder, written);
            co_return ended(0);
        }
        if (!lock.acquired()) {
            // The window works on the archive (a nightly task on a PC left on): the database
            // is copied beside it, never closed under it.
            co_await AppFiles::init();
            const QString database = QDir(dataFolder).filePath(u"archive.db"_s);
            const QString root = AppFiles::root();
            const QString written = co_await Background::run([database, path, root, control] {
                const WorkLock reading(QFileInfo(database).absolutePath(), WorkLock::Work::Reading);
                if (!reading.acquired())
                    throw AppError::of(AppError::Kind::Busy, reading.refusal());
                return LiveBackup::write(database, path, root, control);
            });
            say(stdout, written);
            BackupPlaces::remember(dataFolder, written);
            co_return ended(0);
        }
        co_await startDataLayer();
        const QString written
            = co_await AppDatabase::instance().backupDatabase(path, AppFiles::root(), control);
        say(stdout, written);
        BackupPlaces::remember(dataFolder, written);
        co_return ended(0);
    }
    // The live database is never opened first: a damaged one is exactly what a restore has to
    // replace. On the office's server, it is its archive that is replaced, for every PC.
    co_await startArchiveFolder();
    if (const std::optional<ServerAddress> server = co_await ServerAccess::configured())
        co_await AppDatabase::instance().useServer(server);
    const QString kept
        = co_await AppDatabase::instance().restoreDatabase(path, AppFiles::root(), control);
    // As after a restore in the window: the next start asks for a login.
    co_await SessionStore::clear();
    say(stdout, u"تمت الاستعادة بنجاح. سيُطلب تسجيل الدخول عند فتح البرنامج."_s);
    if (!kept.isEmpty())
        say(stdout,
            (AppDatabase::instance().server() ? u"نسخة أرشيف الخادم كما كان قبل الاستعادة: "_s
                                              : u"نسخة أرشيف هذا الجهاز كما كان قبل الاستعادة: "_s)
                + kept);
    co_return ended(0);
}

} // namespace

namespace CommandLine {

bool isCommand(const QStringList &arguments)
{
    for (const QString &a : arguments.mid(1))
        for (const QString &o :
            {backupOption, verifyOption, restoreOption, checkOption, readOption, connectOption,
                disconnectOption, moveOption, cancelMoveOption, setUpOption, u"help"_s})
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
    parser.addOption({connectOption, u"Works on the office's server from now on."_s});
    parser.addOption({disconnectOption, u"Works on this PC's own archive from now on."_s});
    parser.addOption({moveOption, u"Moves this PC's archive onto an empty server."_s});
    parser.addOption({cancelMoveOption, u"Empties a server whose move was cut short."_s});
    parser.addOption({setUpOption, u"Sets the archive's roles up on the server, as its owner."_s});
    parser.addOption({newArchiveOption, u"Starts a new archive on an empty server."_s});
    for (const QString &o : addressOptions)
        parser.addOption({o, u"The office's server."_s, o});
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
    for (const QString &o : {backupOption, verifyOption, restoreOption, checkOption, readOption,
             connectOption, disconnectOption, moveOption, cancelMoveOption, setUpOption})
        if (parser.isSet(o)) chosen.append(o);
    if (chosen.size() != 1 || !parser.positionalArguments().isEmpty()) {
        say(stderr, usage);
        return 1;
    }
    const QString command = chosen.first();
    // An option that means nothing to the command is refused rather than passed over: a
    // restore given a server's address would otherwise replace this PC's own archive.
    const bool onServer = command == connectOption || command == moveOption
        || command == cancelMoveOption || command == setUpOption;
    QStringList fitting = onServer ? addressOptions : QStringList();
    if (command == connectOption) fitting.append(newArchiveOption);
    if (command == restoreOption) fitting.append(yesOption);
    for (const QString &o : parser.optionNames()) {
        if (o == command || fitting.contains(o)) continue;
        say(stderr,
            u"الخيار --%1 لا يُستعمل مع --%2؛ لم يُنفَّذ شيء."_s.arg(o, command)
                + (command == restoreOption && addressOptions.contains(o)
                        ? u" تجري الاستعادة على الأرشيف الذي يعمل عليه هذا الجهاز؛ لاستعادة "
                          "نسخة على خادم المكتب نفّذها من جهاز يعمل عليه."_s
                        : QString()));
        return 1;
    }
    const bool takesValue
        = command == backupOption || command == verifyOption || command == restoreOption;
    const QString target = takesValue ? parser.value(command) : QString();
    const bool confirmed = parser.isSet(yesOption);
    QHash<QString, QString> address;
    for (const QString &o : addressOptions)
        if (parser.isSet(o)) address.insert(o, parser.value(o));
    const bool newArchive = parser.isSet(newArchiveOption);
    // The password is the credential store's, which the window registers with the rest.
    Platform::setCredentialStore(Platform::systemCredentialStore());

    int code = 1;
    QTimer::singleShot(0, [&] {
        [](QString command, QString target, bool confirmed, QHash<QString, QString> address,
            bool newArchive, int &code) -> QCoro::Task<> {
            try {
                if (command == connectOption)
                    code = co_await connectServer(address, newArchive);
                else if (command == disconnectOption)
                    code = co_await disconnectServer();
                else if (command == moveOption)
                    code = co_await moveToServer(address);
                else if (command == cancelMoveOption)
                    code = co_await cancelMove(address);
                else if (command == setUpOption)
                    code = co_await setUpServer(address);
                else
                    code = co_await perform(command, target, confirmed);
            } catch (const std::exception &e) {
                say(stderr, QString::fromUtf8(e.what()));
                code = 1;
            }
            QCoreApplication::exit(0);
        }(command, target, confirmed, address, newArchive, code);
    });
    QCoreApplication::exec();
    // Work handed to other threads (a refused connection still being let go) ends before the
    // process takes the program's objects down.
    QThreadPool::globalInstance()->waitForDone();
    return code;
}

} // namespace CommandLine
