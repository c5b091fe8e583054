#include "migrations.h"

#include "app_error.h"
#include "date_text.h"
#include "install_settings.h"
#include "passwords.h"
#include "safe_file.h"
#include "schema.h"
#include "schema_check.h"
#include "sql.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

int userVersion(QSqlDatabase &db)
{
    return Sql::value(db, u"PRAGMA user_version"_s).toInt();
}

bool hasTables(QSqlDatabase &db)
{
    return Sql::value(db,
               u"SELECT COUNT(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite!_%' ESCAPE '!'"_s)
               .toLongLong()
        > 0;
}

// One step, all or nothing.
void apply(QSqlDatabase &db, const Migrations::Step &step, int to, bool withRows)
{
    Sql::run(db, u"BEGIN EXCLUSIVE"_s);
    try {
        step.apply(db);
        if (withRows && step.seed) step.seed(db);
        // The number is part of the same transaction: a step is done exactly when it says so.
        Sql::run(db, u"PRAGMA user_version = %1"_s.arg(to));
        Sql::run(db, u"COMMIT"_s);
    } catch (...) {
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        throw;
    }
}

} // namespace

namespace Migrations {

const QList<Step> &steps()
{
    static const QList<Step> list = {
        {u"the six tables, their indexes and the first administrator"_s,
            [](QSqlDatabase &db) {
                for (const QString &statement : Schema::createStatements())
                    Sql::run(db, statement);
            },
            [](QSqlDatabase &db) {
                Sql::run(db,
                    u"INSERT INTO users (username, fullName, passwordHash, role, active, "
                    "createdAt) VALUES (?, ?, ?, ?, ?, ?)"_s,
                    {u"admin"_s, u"مدير النظام"_s,
                        Passwords::hash(QString::fromUtf8(MIZFAR_INITIAL_ADMIN_PASSWORD)),
                        u"admin"_s, qint64(1), DateText::now()});
            }},
        {u"letters awaiting a reply, with their due dates, and the office's settings"_s,
            [](QSqlDatabase &db) {
                for (const QString &statement : Schema::createStatements(2))
                    Sql::run(db, statement);
            }},
        {u"replies linked to the letters they answer, and documents' expiry dates"_s,
            [](QSqlDatabase &db) {
                for (const QString &statement : Schema::createStatements(3))
                    Sql::run(db, statement);
            }},
        {u"files' fingerprints, and the earlier attachments of letters and documents"_s,
            [](QSqlDatabase &db) {
                for (const QString &statement : Schema::createStatements(4))
                    Sql::run(db, statement);
            }},
        {u"the text read from the attachments of letters and documents"_s,
            [](QSqlDatabase &db) {
                for (const QString &statement : Schema::createStatements(5))
                    Sql::run(db, statement);
            }},
    };
    return list;
}

int latest(const QList<Step> &list)
{
    return int(list.size());
}

QString copyName(const QString &databaseFile, int version)
{
    QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    stamp = stamp.left(stamp.indexOf(u'.')).replace(u':', u'-');
    return databaseFile + u".before_v%1_%2.bak"_s.arg(version).arg(stamp);
}

int run(QSqlDatabase &db, const QString &databaseFile, const QList<Step> &list)
{
    const int target = latest(list);
    const int found = userVersion(db);
    // A later version of the program may have changed the schema: marking its file as ours
    // would hide that, so it is left exactly as it is.
    if (found > target)
        throw AppError::of(AppError::Kind::NewerVersion,
            u"Exception: قاعدة البيانات أنشأها إصدار أحدث من البرنامج (الإصدار %1)؛ ثبّت الإصدار "
            "الأحدث لفتحها."_s.arg(found));
    if (found == target) return found;

    int version = found;
    // A repair by dump and reload keeps the tables and loses the number: exactly one
    // version's tables are that version.
    if (version == 0 && target >= 1 && hasTables(db)) {
        if (const int repaired = SchemaCheck::versionOf(db); repaired > 0 && repaired <= target) {
            qInfo() << "an archive without its version number has the tables of version"
                    << repaired;
            Sql::run(db, u"PRAGMA user_version = %1"_s.arg(repaired));
            version = repaired;
            if (version == target) return found;
        }
    }
    if (version > 0) {
        // The archive as it was, whatever a step then does.
        const QString copy = copyName(databaseFile, target);
        SafeFile::copy(databaseFile, copy);
        qInfo() << "archive of version" << version << "kept as" << copy;
    }
    for (; version < target; ++version) {
        try {
            apply(db, list.at(version), version + 1, true);
        } catch (const AppError &e) {
            qWarning().noquote() << "step to version" << version + 1 << "failed:" << e.text()
                                 << e.detail();
            throw AppError::of(e.kind(),
                u"تعذر تحديث قاعدة البيانات إلى الإصدار %1، وبقيت كما كانت: "_s.arg(version + 1)
                    + e.text(),
                e.detail().isEmpty() ? e.text() : e.detail());
        }
        qInfo() << "archive now at version" << version + 1 << "-" << list.at(version).what;
    }
    return found;
}

void build(QSqlDatabase &db, int version, const QList<Step> &list)
{
    for (int v = 0; v < version && v < list.size(); ++v)
        apply(db, list.at(v), v + 1, false);
}

} // namespace Migrations
