/*
 * Decides whether this PC works on its own file or on a server, and keeps three places in step:
 * the settings in the default folder, the password in the platform's credential store, and the
 * running AppDatabase. configured() joins the saved address with its password. switchTo() changes
 * the store, the settings, the database and the session, in that order. moveTo() copies the
 * archive first, then uses switchTo() to put this PC on the server and, when the last step fails,
 * to bring it back. Settings are loaded and saved through Background::run.
 */
#include "server_access.h"

#include "data/app_database.h"
#include "data/app_error.h"
#include "data/background.h"
#include "data/backups.h"
#include "data/server_settings.h"
#include "data/session_store.h"
#include "platform.h"

#include <QCoroFuture>
#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

// Throws instead of handing back null, so callers can use the result directly; inside a coroutine
// the error reaches whoever awaits the task.
CredentialStore &store()
{
    CredentialStore *credentials = Platform::credentialStore();
    if (!credentials)
        throw AppError::of(AppError::Kind::Other, u"مخزن كلمات المرور لدى النظام غير متاح"_s,
            u"no credential store is registered"_s);
    return *credentials;
}

} // namespace

namespace ServerAccess {

QCoro::Task<bool> wanted()
{
    const QString folder = AppDatabase::defaultFolder();
    co_return co_await Background::run([folder] {
        try {
            return ServerSettings::load(folder).useServer;
        } catch (const AppError &) {
            return true;
        }
    });
}

QCoro::Task<std::optional<ServerAddress>> configured()
{
    const QString folder = AppDatabase::defaultFolder();
    const ServerSettings settings
        = co_await Background::run([folder] { return ServerSettings::load(folder); });
    if (!settings.useServer) co_return std::nullopt;
    // The saved address has no password, because switchTo() clears it before saving; it is filled
    // in from the store below.
    ServerAddress address = settings.server;
    const std::optional<QString> password
        = co_await store().read(ServerSettings::credentialKey(address));
    if (!password)
        throw AppError::of(AppError::Kind::Refused,
            u"كلمة مرور خادم المكتب غير محفوظة في مخزن كلمات المرور لدى النظام؛ أعد إعداد الاتصال"_s,
            u"no password kept for "_s + address.name());
    address.password = *password;
    co_return address;
}

QCoro::Task<> switchTo(std::optional<ServerAddress> server)
{
    const QString folder = AppDatabase::defaultFolder();
    ServerSettings settings
        = co_await Background::run([folder] { return ServerSettings::load(folder); });
    // Taken before `settings` is changed: it decides below which stored password belongs to a
    // server left behind.
    const std::optional<ServerAddress> before
        = settings.useServer ? std::optional(settings.server) : std::nullopt;
    // Written before the settings name the server. If the store refuses, the exception leaves the
    // settings file as it was; the other order could save a server for which configured() finds no
    // password.
    if (server) co_await store().write(ServerSettings::credentialKey(*server), server->password);
    settings.useServer = server.has_value();
    if (server) {
        settings.server = *server;
        settings.server.password.clear();
    }
    // C++ does not allow co_await inside a catch handler, so the exception is held here and the
    // clean-up runs after the block.
    std::exception_ptr unsaved;
    try {
        co_await Background::run([settings, folder] { settings.save(folder); });
    } catch (...) {
        unsaved = std::current_exception();
    }
    if (unsaved) {
        // The PC stays where it was; the password it would have used is not kept for nothing.
        if (server
            && (!before
                || ServerSettings::credentialKey(*before)
                    != ServerSettings::credentialKey(*server)))
            co_await store().remove(ServerSettings::credentialKey(*server));
        std::rethrow_exception(unsaved);
    }
    // The password of a server this PC no longer uses.
    if (before
        && (!server
            || ServerSettings::credentialKey(*before) != ServerSettings::credentialKey(*server))) {
        // The new settings are already saved, so a failed removal is logged and the switch goes
        // on; throwing here would leave the running database on the earlier archive.
        try {
            co_await store().remove(ServerSettings::credentialKey(*before));
        } catch (const AppError &e) {
            qWarning().noquote() << "an earlier server's password stays in the store:" << e.text();
        }
    }
    // Comes after the save, so that a failed save leaves both the running database and the session
    // untouched.
    co_await AppDatabase::instance().useServer(server);
    co_await SessionStore::clear();
}

QCoro::Task<ServerTransfer::Report> moveTo(
    ServerAddress server, QString archiveFolder, BackupArchive::Control control)
{
    // A PC set to a server that holds no archive (its move cancelled) moves its own file's.
    if (AppDatabase::instance().server()) co_await AppDatabase::instance().useServer(std::nullopt);
    // A failure here goes straight to the caller: switchTo() has not run, so the settings and the
    // stored password are unchanged.
    const ServerTransfer::Report report = co_await AppDatabase::instance().backups().moveToServer(
        server, archiveFolder, control, true);
    std::optional<AppError> failed;
    try {
        co_await switchTo(server);
    } catch (const AppError &e) {
        failed = e;
    }
    // Turns false when the switch back fails, and picks between the two messages at the end.
    // Example: switchTo(server) works and finishMove() fails, so `failed` is set and
    // switchTo(std::nullopt) runs; if that works, `stayed` is still true and the first message is
    // thrown.
    bool stayed = true;
    if (!failed) {
        try {
            co_await Background::run([server] { ServerTransfer::finishMove(server); });
        } catch (const AppError &e) {
            failed = e;
        }
        // Back on its own archive, which is the office's while the server stays marked.
        if (failed) {
            // An error here is logged and not put in `failed`, so the caller is still told what
            // stopped the move in the first place.
            try {
                co_await switchTo(std::nullopt);
            } catch (const AppError &e) {
                qWarning().noquote() << "left on a server whose move is not finished:" << e.text();
                stayed = false;
            }
        }
    }
    if (!failed) co_return report;
    qWarning().noquote() << "the move's last step failed:" << failed->text() << failed->detail();
    const QString lead
        = u"نُسخ أرشيف هذا الجهاز كله إلى الخادم وتطابق هناك، ثم تعذرت الخطوة الأخيرة (أن يعمل "
          "هذا الجهاز عليه): "_s
        + failed->text();
    const QString ways = u"لإكمال النقل أعده من هذا الجهاز بعد إصلاح السبب (من صفحة قاعدة "
                         "البيانات، أو mizfar --move-to-server)، ولإلغائه من أي جهاز وإفراغ قاعدة "
                         "الخادم: mizfar --cancel-move."_s;
    if (stayed)
        throw AppError::of(failed->kind(),
            lead
                + u"\nبقي هذا الجهاز يعمل على أرشيفه في ملفه كما كان، وبقي الخادم معلَّماً بنقل لم "
                  "يكتمل فلا يعمل عليه أي جهاز. "_s
                + ways,
            failed->detail());
    throw AppError::of(failed->kind(),
        lead
            + u"\nصار هذا الجهاز معدّاً للعمل على الخادم، والخادم معلَّم بنقل لم يكتمل فلا يعمل "
              "عليه أي جهاز. أعد هذا الجهاز إلى أرشيفه أولاً (mizfar --disconnect-server)، ثم "_s
            + ways,
        failed->detail());
}

} // namespace ServerAccess
