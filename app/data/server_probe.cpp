/*
 * Connects briefly to a server, classifies what its database holds and words the result for the
 * user. The version decides the case first, and rows are counted for a usable archive alone. The
 * summary is built from the stored fields, with no further query.
 */
#include "server_probe.h"

#include "migrations.h"
#include "server_transfer.h"
#include "sql.h"

#include <QScopeGuard>
#include <QUuid>

using namespace Qt::StringLiterals;

ServerProbe ServerProbe::of(const ServerAddress &address)
{
    // Qt's connection names are shared by the whole process, so a unique one keeps simultaneous
    // probes apart.
    const QString name = u"mizfar-probe-"_s + QUuid::createUuid().toString(QUuid::Id128);
    // Declared before db, so it runs after that handle is destroyed, even when a query throws.
    const auto closing = qScopeGuard([&name] { ServerConnection::close(name); });
    QSqlDatabase db = ServerConnection::open(address, name, u"mizfar-check"_s);
    ServerProbe probe;
    const int version = Migrations::serverVersion(db);
    // A negative result is stored as 0, so the branches test the raw version instead.
    probe.version = std::max(version, 0);
    if (version == Migrations::foreignDatabase) {
        probe.found = Found::Foreign;
    } else if (version > Migrations::latest()) {
        probe.found = Found::Newer;
    } else if (version > 0
        && Sql::value(db, u"SELECT value FROM mizfar_meta WHERE name = 'moving'"_s).toString()
            == u"1"_s) {
        // Tested before Archive because an interrupted move also has a version above 0; its counts
        // stay 0.
        probe.found = Found::Unfinished;
    } else if (version > 0) {
        probe.found = Found::Archive;
        const auto count = [&db](const QString &table) {
            return Sql::value(db, u"SELECT COUNT(*) FROM "_s + table).toLongLong();
        };
        probe.employees = count(u"employees"_s);
        // 12 incoming and 30 outgoing letters give 42.
        probe.letters = count(u"incoming_books"_s) + count(u"outgoing_books"_s);
        probe.documents = count(u"documents"_s);
        probe.users = count(u"users"_s);
    }
    return probe;
}

QString ServerProbe::summary() const
{
    switch (found) {
    case Found::Empty:
        return u"اتصل البرنامج بالخادم. قاعدة البيانات عليه فارغة: يمكن نقل أرشيف هذا الجهاز إليها "
               "أو بدء أرشيف جديد فيها."_s;
    case Found::Archive:
        return u"اتصل البرنامج بالخادم، وعليه أرشيف المكتب (الموظفون: %1، الكتب: %2، الوثائق: %3، "
               "المستخدمون: %4)."_s.arg(employees)
                   .arg(letters)
                   .arg(documents)
                   .arg(users);
    case Found::Newer:
        return u"أرشيف الخادم من إصدار أحدث من هذا البرنامج (الإصدار %1)؛ ثبّت الإصدار الأحدث على "
               "هذا الجهاز."_s.arg(version);
    case Found::Unfinished:
        return ServerTransfer::unfinishedRefusal();
    case Found::Foreign:
        return u"قاعدة البيانات على الخادم فيها جداول برنامج آخر؛ اختر قاعدة بيانات فارغة أو قاعدة "
               "أرشيف المكتب."_s;
    }
    return {};
}
