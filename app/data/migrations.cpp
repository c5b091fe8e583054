/*
 * Brings an archive's structure forward by numbered steps, on a SQLite file or on the office's
 * PostgreSQL server. run() finds the version an archive has, then applies the steps from that
 * index on, each in a transaction that also writes the new number, so an interrupted run resumes
 * where the last commit left it. In a file the number is SQLite's user_version; on the server it
 * is a row of mizfar_meta, and an advisory lock held over the whole run lets one PC work at a
 * time.
 */
#include "migrations.h"

#include "app_error.h"
#include "arabic_folding.h"
#include "date_text.h"
#include "dialect.h"
#include "install_settings.h"
#include "passwords.h"
#include "safe_file.h"
#include "schema.h"
#include "schema_check.h"
#include "server_schema.h"
#include "sql.h"

#include <QDateTime>
#include <QDebug>
#include <QScopeGuard>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

int userVersion(QSqlDatabase &db)
{
    return Sql::value(db, u"PRAGMA user_version"_s).toInt();
}

bool hasTables(QSqlDatabase &db)
{
    // The '!' makes the underscore literal, so only SQLite's own names such as sqlite_sequence are
    // left out; unescaped, it would match any character and hide a table named sqlitedata too.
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
        // Run through a bare QSqlQuery, whose failure is only a false result, so the step's own
        // error is the one rethrown.
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        throw;
    }
}

// The statements of one version on the engine of `db`: the shared tables, then on the server
// what only the server has.
void create(QSqlDatabase &db, int version)
{
    const Engine engine = Dialect::of(db);
    const QStringList shared = version == 1 ? Schema::createStatements(engine)
                                            : Schema::createStatements(version, engine);
    for (const QString &statement : shared)
        Sql::run(db, statement);
    if (engine == Engine::Server)
        for (const QString &statement : ServerSchema::statements(version))
            Sql::run(db, statement);
}

// On the server --------------------------------------------------------------------------------

// Any number will do that no other program of the server takes for its own lock.
constexpr qint64 migrationLock = 0x4D697A666172; // "Mizfar"

constexpr int foreignDatabase = Migrations::foreignDatabase;

} // namespace

int Migrations::serverVersion(QSqlDatabase &db)
{
    // to_regclass gives null rather than an error for a missing table, so this probe also works on
    // an empty database.
    if (!Sql::value(db, u"SELECT to_regclass('mizfar_meta') IS NOT NULL"_s).toBool()) {
        // Without the meta table, any table, view, materialised view, partitioned table or foreign
        // table in the current schema marks the database as another program's; one left-over view
        // is enough for -1. Indexes and sequences are not counted.
        const qint64 tables = Sql::value(db,
            u"SELECT COUNT(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
            "n.oid = c.relnamespace WHERE n.nspname = current_schema() AND c.relkind IN ('r', "
            "'v', 'm', 'p', 'f')"_s)
                                  .toLongLong();
        return tables == 0 ? 0 : foreignDatabase;
    }
    const QVariant program
        = Sql::value(db, u"SELECT value FROM mizfar_meta WHERE name = 'program'"_s);
    if (program.toString() != u"mizfar"_s) return foreignDatabase;
    return Sql::value(db, u"SELECT value FROM mizfar_meta WHERE name = 'schemaVersion'"_s)
        .toString()
        .toInt();
}

namespace {

void setMeta(QSqlDatabase &db, const QString &name, const QString &value)
{
    // Inserts or overwrites in one statement; ON CONFLICT needs `name` to be unique in
    // mizfar_meta.
    Sql::run(db,
        u"INSERT INTO mizfar_meta (name, value) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET "
        "value = EXCLUDED.value"_s,
        {name, value});
}

void applyOnServer(QSqlDatabase &db, const Migrations::Step &step, int to)
{
    Sql::run(db, u"BEGIN"_s);
    try {
        // Building the search's indexes over a big archive takes its time.
        Sql::run(db, u"SET LOCAL statement_timeout = 0"_s);
        step.apply(db);
        if (step.seed) step.seed(db);
        // These rows follow the step because mizfar_meta has to exist first. The folding version
        // is stored at creation, so runOnServer finds it equal and does not refold a new archive
        // straight away.
        if (to == 1) {
            setMeta(db, u"program"_s, u"mizfar"_s);
            setMeta(db, u"foldingVersion"_s, QString::number(ArabicFolding::version));
        }
        setMeta(db, u"schemaVersion"_s, QString::number(to));
        Sql::run(db, u"COMMIT"_s);
    } catch (...) {
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        Sql::releaseFailed();
        throw;
    }
}

int runOnServer(QSqlDatabase &db, const QList<Migrations::Step> &list)
{
    const int target = Migrations::latest(list);
    // Two PCs opening a new server at once: the second waits, then finds it done.
    // However long the first PC takes (the search's indexes of a big archive).
    Sql::run(db, u"SET lock_timeout = 0"_s);
    // Belongs to the session, not to a transaction, so it stays held across the commits of the
    // separate steps below.
    Sql::run(db, u"SELECT pg_advisory_lock(?)"_s, {migrationLock});
    // Runs on every way out, exceptions included, and uses bare queries since an exception thrown
    // from a guard's destructor would end the program.
    const auto unlock = qScopeGuard([&db] {
        QSqlQuery(db).exec(u"SELECT pg_advisory_unlock(%1)"_s.arg(migrationLock));
        QSqlQuery(db).exec(u"SET lock_timeout = '15s'"_s);
    });
    // Read only once the lock is held: a PC that waited sees the version the first one reached,
    // and its loop then has no steps to run.
    const int found = Migrations::serverVersion(db);
    if (found == foreignDatabase)
        throw AppError::of(AppError::Kind::Refused,
            u"قاعدة البيانات على الخادم فيها جداول برنامج آخر؛ اختر قاعدة بيانات فارغة أو قاعدة "
            "أرشيف المكتب. لم يُكتب فيها شيء."_s,
            u"the server's database has tables and no mizfar_meta"_s);
    if (found > target)
        throw AppError::of(AppError::Kind::NewerVersion,
            u"Exception: قاعدة البيانات على الخادم أنشأها إصدار أحدث من البرنامج (الإصدار %1)؛ "
            "ثبّت الإصدار الأحدث على هذا الجهاز."_s.arg(found));
    // An archive at version 2 with five steps runs list.at(2), at(3) and at(4), reaching 3, 4 and
    // 5. If the last fails, the first two stay committed and the next run starts from 4.
    for (int version = found; version < target; ++version) {
        try {
            applyOnServer(db, list.at(version), version + 1);
        } catch (const AppError &e) {
            qWarning().noquote() << "server step to version" << version + 1 << "failed:" << e.text()
                                 << e.detail();
            throw AppError::of(e.kind(),
                u"تعذر تحديث قاعدة البيانات على الخادم إلى الإصدار %1، وبقيت كما كانت: "_s.arg(
                    version + 1)
                    + e.text(),
                e.detail().isEmpty() ? e.text() : e.detail());
        }
        qInfo() << "server archive now at version" << version + 1 << "-" << list.at(version).what;
    }
    // A newer rule of folding: the function and the indexes made by it are brought along.
    const int folding
        = Sql::value(db, u"SELECT value FROM mizfar_meta WHERE name = 'foldingVersion'"_s)
              .toString()
              .toInt();
    // Checked even when no step ran, since the folding rule can change without the schema's
    // version; the rebuilt indexes and the stored number commit together, so an interrupted refold
    // is tried again at the next opening.
    if (folding != ArabicFolding::version && target >= 1) {
        Sql::run(db, u"BEGIN"_s);
        try {
            Sql::run(db, u"SET LOCAL statement_timeout = 0"_s);
            for (const QString &statement : ServerSchema::refoldStatements())
                Sql::run(db, statement);
            setMeta(db, u"foldingVersion"_s, QString::number(ArabicFolding::version));
            Sql::run(db, u"COMMIT"_s);
        } catch (...) {
            QSqlQuery(db).exec(u"ROLLBACK"_s);
            Sql::releaseFailed();
            throw;
        }
    }
    return found;
}

} // namespace

namespace Migrations {

const QList<Step> &steps()
{
    // A step's position is its version, and archives in use store that number: new steps go at the
    // end, because inserting, removing or reordering one would make an old archive skip or repeat
    // work.
    static const QList<Step> list = {
        {u"the six tables, their indexes and the first administrator"_s,
            [](QSqlDatabase &db) { create(db, 1); },
            [](QSqlDatabase &db) {
                Sql::run(db,
                    u"INSERT INTO users (username, fullName, passwordHash, role, active, "
                    "createdAt) VALUES (?, ?, ?, ?, ?, ?)"_s,
                    {u"admin"_s, u"مدير النظام"_s,
                        Passwords::hash(QString::fromUtf8(MIZFAR_INITIAL_ADMIN_PASSWORD)),
                        u"admin"_s, qint64(1), DateText::now()});
            }},
        {u"letters awaiting a reply, with their due dates, and the office's settings"_s,
            [](QSqlDatabase &db) { create(db, 2); }},
        {u"replies linked to the letters they answer, and documents' expiry dates"_s,
            [](QSqlDatabase &db) { create(db, 3); }},
        {u"files' fingerprints, and the earlier attachments of letters and documents"_s,
            [](QSqlDatabase &db) { create(db, 4); }},
        {u"the text read from the attachments of letters and documents"_s,
            [](QSqlDatabase &db) { create(db, 5); }},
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
    // Cuts the milliseconds and replaces colons, which Windows does not allow in file names:
    // T07:08:09.123 becomes T07-08-09.
    stamp = stamp.left(stamp.indexOf(u'.')).replace(u':', u'-');
    return databaseFile + u".before_v%1_%2.bak"_s.arg(version).arg(stamp);
}

int run(QSqlDatabase &db, const QString &databaseFile, const QList<Step> &list)
{
    if (Dialect::isServer(db)) return runOnServer(db, list);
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
            // Steps go on from the recognised version: tables of version 3 need only list.at(3)
            // onwards, not the creation steps again.
            version = repaired;
            if (version == target) return found;
        }
    }
    // A new file has nothing to keep. The copy bears the target in its name, not the version it
    // holds: going from 3 to 5 gives before_v5.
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
    // Stops at the end of the list when `version` is larger. Rows are left out, yet each step
    // still commits and sets user_version, so the result carries its number.
    for (int v = 0; v < version && v < list.size(); ++v)
        apply(db, list.at(v), v + 1, false);
}

} // namespace Migrations
