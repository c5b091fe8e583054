#include "server_transfer.h"

#include "app_error.h"
#include "app_files.h"
#include "date_text.h"
#include "file_contents.h"
#include "file_store.h"
#include "migrations.h"
#include "schema.h"
#include "search_index.h"
#include "server_schema.h"
#include "sql.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// Rows per statement: a few hundred keeps a statement of the widest table well below the
// server's limit of bound values.
constexpr int batchRows = 400;
// Rows read from the server per statement while a backup is written.
constexpr int pageRows = 5000;

QString uniqueName(const QString &what)
{
    return u"mizfar-%1-%2"_s.arg(what, QUuid::createUuid().toString(QUuid::Id128));
}

// A SQLite file of this program, opened to be read only.
QSqlDatabase openFile(const QString &name, const QString &file, bool readOnly)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
    db.setDatabaseName(file);
    if (readOnly) db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
    if (!db.open()) {
        const AppError error = AppError::sql(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw error;
    }
    return db;
}

// The names of a transfer's two connections, the server's and the file's, both let go however
// the transfer ends (after the handles declared below them).
struct Connections
{
    explicit Connections(const QString &what)
        : server(uniqueName(what))
        , file(uniqueName(what + u"-file"_s))
    { }
    ~Connections()
    {
        Sql::releaseFailed();
        ServerConnection::close(server);
        ServerConnection::close(file);
    }
    Connections(const Connections &) = delete;
    Connections &operator=(const Connections &) = delete;
    const QString server;
    const QString file;
};

QSqlDatabase openServer(const ServerAddress &address, const QString &name, const QString &purpose)
{
    QSqlDatabase db = ServerConnection::open(address, name, purpose);
    // However big the archive: each statement may take its time.
    Sql::run(db, u"SET statement_timeout = 0"_s);
    return db;
}

qint64 count(QSqlDatabase &db, Table table)
{
    return Sql::value(db, u"SELECT COUNT(*) FROM "_s + Schema::tableName(table)).toLongLong();
}

QString meta(QSqlDatabase &db, const QString &name)
{
    if (!Sql::value(db, u"SELECT to_regclass('mizfar_meta') IS NOT NULL"_s).toBool()) return {};
    return Sql::value(db, u"SELECT value FROM mizfar_meta WHERE name = ?"_s, {name}).toString();
}

// The distinct paths the records name, and the fingerprints the archive kept of its files.
struct Named
{
    QStringList paths;
    QHash<QString, FilePrint> prints;
};

Named namedIn(QSqlDatabase &db)
{
    Named out;
    for (const Row &row : Sql::select(db,
             u"SELECT DISTINCT n.path FROM (%1) n WHERE n.path IS NOT NULL AND TRIM(n.path) <> '' "
             "ORDER BY n.path"_s.arg(FileStore::namedPaths())))
        out.paths.append(row.text(u"path"_s));
    for (const Row &row : Sql::select(db, u"SELECT path, sha256, size FROM file_prints"_s))
        out.prints.insert(row.text(u"path"_s),
            FilePrint {row.text(u"sha256"_s), row.integer(u"size"_s).value_or(0)});
    return out;
}

// Inserts `rows` (each the table's columns in order) into `table` of `db`, many at a time.
void insertRows(QSqlDatabase &db, Table table, const QList<QVariantList> &rows)
{
    const QStringList &columns = Schema::columns(table);
    const QString one = u"("_s + QStringList(columns.size(), u"?"_s).join(u", "_s) + u")"_s;
    for (qsizetype from = 0; from < rows.size(); from += batchRows) {
        const qsizetype n = std::min<qsizetype>(batchRows, rows.size() - from);
        QVariantList values;
        values.reserve(n * columns.size());
        for (qsizetype i = 0; i < n; ++i)
            values += rows.at(from + i);
        Sql::run(db,
            u"INSERT INTO %1 (%2) VALUES %3"_s.arg(
                Schema::tableName(table), columns.join(u", "_s), QStringList(n, one).join(u", "_s)),
            values);
    }
}

// Every row of a table of `from`, `pageRows` at a time in the order of their ids, handed to
// `take`.
void readRows(QSqlDatabase &from, Table table,
    const std::function<void(QList<QVariantList> &)> &take, const BackupArchive::Control &control)
{
    const QStringList &columns = Schema::columns(table);
    const QString select = u"SELECT %1 FROM %2 WHERE id > ? ORDER BY id LIMIT %3"_s
                               .arg(columns.join(u", "_s), Schema::tableName(table))
                               .arg(pageRows);
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        checkCancel(control);
        QSqlQuery q = Sql::run(from, select, {after});
        QList<QVariantList> rows;
        while (q.next()) {
            QVariantList row;
            row.reserve(columns.size());
            for (int i = 0; i < columns.size(); ++i)
                row.append(Row::normalised(q.value(i)));
            after = row.first().toLongLong();
            rows.append(std::move(row));
        }
        if (rows.isEmpty()) return;
        const bool last = rows.size() < pageRows;
        take(rows);
        if (last) return;
    }
}

// On the server: the identities go on after the highest id moved there.
void restartIdentities(QSqlDatabase &db)
{
    for (Table table : Schema::tables)
        Sql::run(db,
            u"SELECT setval(pg_get_serial_sequence('%1', 'id'), COALESCE((SELECT MAX(id) FROM "
            "%1), 0) + 1, false)"_s.arg(Schema::tableName(table)));
}

// The fingerprint of the bytes the server holds for a content, taken by the server itself.
QString storedFingerprint(QSqlDatabase &db, const FilePrint &print)
{
    if (print.size == 0) return Sha256().finish();
    return Sql::value(db,
        u"SELECT encode(sha256(string_agg(data, ''::bytea ORDER BY seq)), 'hex') FROM "
        "file_chunks WHERE sha256 = ?"_s,
        {print.sha256})
        .toString();
}

// How far a transfer went, for what its failure says.
enum class Stage { Checking, Writing, Committing, Done };

AppError notUnfinished()
{
    return AppError::of(
        AppError::Kind::Refused, u"لا يوجد على الخادم نقل أرشيف لم يكتمل؛ لم يُغيَّر فيه شيء."_s);
}

ServerTransfer::Report carry(const QString &databaseFile, const QString &archiveFolder,
    const ServerAddress &server, const BackupArchive::Control &control, bool replace,
    Stage *stage = nullptr, bool untilSwitched = false)
{
    ServerTransfer::Report out;
    const Connections names(u"move"_s);
    QSqlDatabase to = openServer(server, names.server, u"mizfar-move"_s);
    const int version = Migrations::serverVersion(to);
    const bool unfinished = version > 0 && meta(to, u"moving"_s) == u"1"_s;
    if (version == Migrations::foreignDatabase)
        throw AppError::of(AppError::Kind::Refused,
            u"قاعدة البيانات على الخادم فيها جداول برنامج آخر؛ لم يُكتب فيها شيء."_s);
    if (version > Migrations::latest())
        throw AppError::of(AppError::Kind::NewerVersion,
            u"أرشيف الخادم من إصدار أحدث من هذا البرنامج؛ ثبّت الإصدار الأحدث أولاً."_s);
    if (!replace && version > 0 && !unfinished)
        throw AppError::of(AppError::Kind::Refused,
            u"قاعدة البيانات على الخادم ليست فارغة: فيها أرشيف؛ لا يُنقل أرشيف إلا إلى قاعدة "
            "فارغة، ولم يُكتب فيها شيء."_s);

    QSqlDatabase from = openFile(names.file, databaseFile, true);
    if (Sql::value(from, u"PRAGMA user_version"_s).toInt() != Migrations::latest())
        throw AppError::of(AppError::Kind::Other,
            u"Exception: قاعدة البيانات المنقولة ليست بإصدار هذا البرنامج"_s, databaseFile);
    if (stage) *stage = Stage::Writing;

    // The tables. A move marks the server until its rows are in, so that no PC opens an
    // archive whose records have not come yet; a restore needs no mark, since the archive it
    // replaces stays live until the one transaction below swaps the rows.
    Migrations::run(to, QString(), Migrations::steps());
    if (!replace) {
        Sql::run(to,
            u"INSERT INTO mizfar_meta (name, value) VALUES ('moving', '1') ON CONFLICT (name) DO "
            "UPDATE SET value = EXCLUDED.value"_s);
        // A move made again is finished only once its own rows are in.
        Sql::run(to, u"DELETE FROM mizfar_meta WHERE name = 'moved'"_s);
    }

    // The files' contents, each on its own: a cut leaves what was sent whole.
    const Named named = namedIn(from);
    QHash<QString, FilePrint> sent;
    qint64 total = 0;
    QList<std::pair<QString, QString>> files; // stored path, full path
    for (const QString &path : named.paths) {
        std::optional<QString> full;
        try {
            full = AppFiles::resolveIn(archiveFolder, path);
        } catch (const AppError &) {
            // A path outside the archive folder: nothing of the archive's to carry.
        }
        if (!full || !QFileInfo(*full).isFile()) {
            out.missing.append(path);
            continue;
        }
        files.append({path, *full});
        total += QFileInfo(*full).size();
    }
    qint64 done = 0;
    for (const auto &[path, full] : files) {
        checkCancel(control);
        const qint64 before = done;
        const FilePrint print = FileContents::upload(to, full, control.cancel, [&](qint64 sentNow) {
            report(control, ServerTransfer::stepFiles(), before + sentNow, total);
        });
        done = before + print.size;
        report(control, ServerTransfer::stepFiles(), done, total);
        sent.insert(path, print);
        const auto kept = named.prints.constFind(path);
        if (kept != named.prints.cend() && !(*kept == print)) out.changed.append(path);
        ++out.files;
        out.bytes += print.size;
    }

    // Each content as the server holds it, read back before the rows are swapped: they were
    // committed one by one, and the swap below then holds the tables no longer than it must.
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        checkCancel(control);
        if (storedFingerprint(to, it.value()) != it.value().sha256)
            throw AppError::of(AppError::Kind::Damaged,
                u"لم يكتمل النقل: بصمة الملف %1 على الخادم لا تطابق ملف هذا الجهاز"_s.arg(
                    it.key()));
    }

    // The rows, all in one transaction, with their ids.
    qint64 rowsTotal = 0;
    std::map<Table, qint64> counts;
    for (Table table : Schema::tables) {
        counts[table] = count(from, table);
        rowsTotal += counts[table];
    }
    Sql::run(to, u"BEGIN"_s);
    try {
        QStringList tables;
        for (Table table : Schema::tables)
            tables.append(Schema::tableName(table));
        // What the tables' creation seeded, or an earlier copy cut short, or (a restore) the
        // archive being replaced.
        Sql::run(to, u"TRUNCATE "_s + tables.join(u", "_s) + u" RESTART IDENTITY CASCADE"_s);
        qint64 moved = 0;
        for (Table table : Schema::tables) {
            readRows(
                from, table,
                [&](QList<QVariantList> &rows) {
                    insertRows(to, table, rows);
                    moved += rows.size();
                    report(control, ServerTransfer::stepRows(), moved, rowsTotal);
                },
                control);
        }
        restartIdentities(to);
        // Every path sent has its fingerprint on the server: the one the archive kept unless the
        // file has another content now.
        for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
            const auto kept = named.prints.constFind(it.key());
            if (kept != named.prints.cend() && *kept == it.value()) continue;
            Sql::run(to,
                u"INSERT INTO file_prints (path, sha256, size, printedAt) VALUES (?, ?, ?, ?) ON "
                "CONFLICT (path) DO UPDATE SET sha256 = EXCLUDED.sha256, size = EXCLUDED.size, "
                "printedAt = EXCLUDED.printedAt"_s,
                {it.key(), it.value().sha256, it.value().size, DateText::now()});
        }
        // Contents no path names any more (a restore replaced them).
        Sql::run(to,
            u"DELETE FROM file_contents c WHERE NOT EXISTS (SELECT 1 FROM file_prints p WHERE "
            "p.sha256 = c.sha256)"_s);

        // Checked inside the same transaction: a cut or a mismatch anywhere up to the commit
        // leaves the server's archive as it was, whole, for every PC.
        report(control, ServerTransfer::stepVerify(), 0, 0);
        for (Table table : Schema::tables) {
            qint64 expected = counts[table];
            if (table == Table::FilePrints) {
                for (auto it = sent.cbegin(); it != sent.cend(); ++it)
                    if (!named.prints.contains(it.key())) ++expected;
            }
            const qint64 there = count(to, table);
            if (there != expected)
                throw AppError::of(AppError::Kind::Damaged,
                    u"لم يكتمل النقل: في جدول %1 على الخادم %2 سجلاً بدلاً من %3"_s
                        .arg(Schema::tableName(table))
                        .arg(there)
                        .arg(expected));
            out.rows.append({Schema::tableName(table), there});
        }
        for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
            const QString kept
                = Sql::value(to, u"SELECT sha256 FROM file_prints WHERE path = ?"_s, {it.key()})
                      .toString();
            if (kept != it.value().sha256)
                throw AppError::of(AppError::Kind::Damaged,
                    u"لم يكتمل النقل: بصمة الملف %1 على الخادم لا تطابق ملف هذا الجهاز"_s.arg(
                        it.key()));
        }
        if (untilSwitched)
            Sql::run(to,
                u"INSERT INTO mizfar_meta (name, value) VALUES ('moved', '1') ON CONFLICT (name) "
                "DO UPDATE SET value = EXCLUDED.value"_s);
        else
            Sql::run(to, u"DELETE FROM mizfar_meta WHERE name = 'moving'"_s);
        if (stage) *stage = Stage::Committing;
        Sql::run(to, u"COMMIT"_s);
        if (stage) *stage = Stage::Done;
    } catch (...) {
        if (to.isOpen()) QSqlQuery(to).exec(u"ROLLBACK"_s);
        throw;
    }

    // Statistics for the planner and the rows marked as seen, now rather than when the
    // server's own vacuum gets round to it: the first searches of the clerks find their plans.
    report(control, ServerTransfer::stepVerify(), 1, 1);
    QStringList moved;
    for (Table table : Schema::tables) {
        moved.append(Schema::tableName(table));
        if (!SearchIndex::columns(table).isEmpty()) moved.append(ServerSchema::foldedTable(table));
    }
    try {
        Sql::run(to, u"VACUUM (ANALYZE) "_s + moved.join(u", "_s));
    } catch (const AppError &e) {
        // The archive is in and checked; the server's own vacuum does this later.
        qWarning().noquote() << "no statistics after the transfer:" << e.text() << e.detail();
    }
    return out;
}

} // namespace

namespace ServerTransfer {

QString stepFiles()
{
    return u"نقل الملفات إلى الخادم"_s;
}

QString stepRows()
{
    return u"نقل السجلات إلى الخادم"_s;
}

QString stepVerify()
{
    return u"التحقق من الأرشيف على الخادم"_s;
}

QString Report::summary() const
{
    qint64 records = 0;
    for (const auto &[table, n] : rows)
        if (table != u"audit_log"_s) records += n;
    QString text = u"السجلات المنقولة: %1، والملفات: %2 (%3)؛ وتطابقت أعدادها وبصماتها على "
                   "الخادم."_s.arg(records)
                       .arg(files)
                       .arg(FileStore::sizeText(bytes));
    if (!missing.isEmpty())
        text += u"\nملفات تذكرها السجلات ولم تكن في مجلد الأرشيف من قبل (%1): %2"_s
                    .arg(missing.size())
                    .arg(missing.mid(0, 10).join(u"، "_s));
    if (!changed.isEmpty())
        text
            += u"\nملفات تغيّر محتواها بعد أرشفتها، فنُقلت كما هي الآن (%1): %2"_s.arg(changed.size())
                   .arg(changed.mid(0, 10).join(u"، "_s));
    return text;
}

Report toServer(const QString &databaseFile, const QString &archiveFolder,
    const ServerAddress &server, const BackupArchive::Control &control, bool untilSwitched)
{
    return carry(databaseFile, archiveFolder, server, control, false, nullptr, untilSwitched);
}

void finishMove(const ServerAddress &server)
{
    const Connections names(u"finish"_s);
    QSqlDatabase db = openServer(server, names.server, u"mizfar-move"_s);
    Sql::run(db, u"BEGIN"_s);
    try {
        // Under the lock a cancel takes: a move cancelled meanwhile is not finished.
        if (Migrations::serverVersion(db) <= 0) throw notUnfinished();
        Sql::run(db, u"LOCK TABLE mizfar_meta IN ACCESS EXCLUSIVE MODE"_s);
        if (meta(db, u"moving"_s) != u"1"_s || meta(db, u"moved"_s) != u"1"_s)
            throw notUnfinished();
        Sql::run(db, u"DELETE FROM mizfar_meta WHERE name IN ('moving', 'moved')"_s);
        Sql::run(db, u"COMMIT"_s);
    } catch (...) {
        if (db.isOpen()) QSqlQuery(db).exec(u"ROLLBACK"_s);
        throw;
    }
}

Report replaceOnServer(const QString &databaseFile, const QString &archiveFolder,
    const ServerAddress &server, const BackupArchive::Control &control)
{
    Stage stage = Stage::Checking;
    try {
        return carry(databaseFile, archiveFolder, server, control, true, &stage);
    } catch (const AppError &e) {
        // Done, nothing was cut.
        if (stage == Stage::Done) throw;
        // Before anything was written: a refusal says why; a server lost meanwhile left the
        // archive as it was, which is said with the way on.
        if (stage == Stage::Checking) {
            if (e.kind() != AppError::Kind::ConnectionLost && e.kind() != AppError::Kind::Other)
                throw;
            throw AppError::of(e.kind(), restoreNotBegun(e.text()), e.detail());
        }
        // A commit the server refused is rolled back; one whose answer was lost may be either.
        const bool unknown = stage == Stage::Committing
            && (e.kind() == AppError::Kind::ConnectionLost || e.kind() == AppError::Kind::Other);
        throw AppError::of(e.kind(), restoreCut(e.text(), unknown), e.detail());
    }
}

QString restoreNotBegun(const QString &reason)
{
    return reason
        + u"؛ لم تبدأ الاستعادة على الخادم، فبقي أرشيفه كما كان لكل جهاز. أعد الاستعادة متى "
          "أجاب الخادم، من هذا الجهاز أو من أي جهاز يعمل على الخادم: من صفحة النسخ الاحتياطي، "
          "أو mizfar --restore <ملف النسخة> --yes."_s;
}

QString restoreCut(const QString &reason, bool atCommit)
{
    const QString again = u"أعد الاستعادة متى أجاب الخادم، من هذا الجهاز أو من أي جهاز يعمل "
                          "على الخادم: من صفحة النسخ الاحتياطي، أو mizfar --restore <ملف النسخة> "
                          "--yes."_s;
    // The commit was sent and its answer never came: the server alone knows which of the
    // two archives it kept, each of them whole.
    if (atCommit)
        return reason
            + u"\nانقطع الاتصال بالخادم وهو يُتمّ الاستعادة، فلا يُعرف أأتمّها قبل الانقطاع أم لا: "
              "أرشيف الخادم إما كما كان قبلها وإما المستعاد من النسخة، كاملاً في الحالين، ولا "
              "يكون نصفاً من هذا ونصفاً من ذاك. لتكون على يقين "_s
            + again;
    return reason
        + u"\nلم تكتمل الاستعادة، وبقي أرشيف الخادم كما كان قبلها كاملاً لكل الأجهزة: تُستبدل "
          "سجلاته كلها معاً أو لا يُستبدل منها شيء، وما أُرسل من الملفات قبل الانقطاع لا يظهر "
          "في الأرشيف. لإكمالها "_s
        + again;
}

Report fromServer(const ServerAddress &server, const QString &databaseFile,
    const QString &archiveFolder, const BackupArchive::Control &control, bool unfinishedToo)
{
    Report out;
    const Connections names(u"backup"_s);
    QSqlDatabase from = openServer(server, names.server, u"mizfar-backup"_s);
    const int version = Migrations::serverVersion(from);
    if (version <= 0 || version > Migrations::latest())
        throw AppError::of(
            AppError::Kind::Refused, u"لا يوجد على الخادم أرشيف بإصدار يعرفه هذا البرنامج"_s);
    if (!unfinishedToo && meta(from, u"moving"_s) == u"1"_s)
        throw AppError::of(
            AppError::Kind::Refused, u"لم يكتمل نقل الأرشيف إلى الخادم؛ لا تؤخذ منه نسخة"_s);
    // One consistent reading of the whole archive, while the clerks go on working.
    Sql::run(from, u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s);
    const auto ending = qScopeGuard([&from] {
        if (from.isOpen()) QSqlQuery(from).exec(u"ROLLBACK"_s);
    });

    QSqlDatabase to = openFile(names.file, databaseFile, false);
    Migrations::build(to, version);
    qint64 rowsTotal = 0;
    for (Table table : Schema::tables)
        if (Schema::since(table) <= version) rowsTotal += count(from, table);
    Sql::run(to, u"BEGIN"_s);
    qint64 copied = 0;
    for (Table table : Schema::tables) {
        if (Schema::since(table) > version) continue;
        readRows(
            from, table,
            [&](QList<QVariantList> &rows) {
                insertRows(to, table, rows);
                copied += rows.size();
                report(control, BackupArchive::stepCopyDatabase(), copied, rowsTotal);
            },
            control);
        out.rows.append({Schema::tableName(table), count(to, table)});
    }
    Sql::run(to, u"COMMIT"_s);

    // Each content the records name, where the folder lacks it or holds another.
    const Named named = namedIn(to);
    qint64 total = 0;
    for (const QString &path : named.paths)
        total += named.prints.value(path).size;
    qint64 done = 0;
    for (const QString &path : named.paths) {
        checkCancel(control);
        const auto print = named.prints.constFind(path);
        std::optional<QString> full;
        try {
            full = AppFiles::resolveIn(archiveFolder, path);
        } catch (const AppError &) { }
        if (print == named.prints.cend() || !full) {
            out.missing.append(path);
            continue;
        }
        bool current = false;
        if (QFileInfo(*full).isFile()) {
            try {
                current = FilePrint::of(*full) == *print;
            } catch (const AppError &) { }
        }
        if (!current) {
            try {
                FileContents::download(from, *print, *full, control.cancel);
            } catch (const AppError &e) {
                if (e.kind() != AppError::Kind::NotFound) throw;
                out.missing.append(path);
                continue;
            }
        }
        ++out.files;
        out.bytes += print->size;
        done += print->size;
        report(control, stepFiles(), done, total);
    }
    return out;
}

QString noArchiveRefusal(const QString &name)
{
    return u"لا أرشيف على خادم المكتب %1: قاعدة البيانات فيه فارغة، فقد أُلغي نقل الأرشيف إليها "
           "أو أُفرغت. لم يُنشئ البرنامج فيها أرشيفاً جديداً فارغاً من تلقاء نفسه، ولم يُكتب "
           "فيها شيء. يختار مدير النظام من «إعدادات الاتصال»: نقل أرشيف هذا الجهاز إليها، أو بدء "
           "أرشيف جديد فارغ فيها؛ أو ينقل إليها أرشيف المكتب من الجهاز الذي هو عليه (mizfar "
           "--move-to-server)."_s.arg(name);
}

QString unfinishedRefusal()
{
    return u"لم يكتمل نقل أرشيف إلى هذا الخادم، فلا يعمل عليه أي جهاز حتى يُكمَل النقل أو "
           "يُلغى. لإكماله: أعد النقل من الجهاز الذي بدأه (mizfar --move-to-server)، أو استعد "
           "على الخادم نسخة احتياطية من أي جهاز اتصل به من قبل (mizfar --restore <ملف النسخة> "
           "--yes). "
           "ولإلغائه من أي جهاز وإفراغ قاعدة الخادم ليُعاد النقل إليها: mizfar --cancel-move"_s;
}

bool unfinished(const ServerAddress &server)
{
    const Connections names(u"look"_s);
    QSqlDatabase db = openServer(server, names.server, u"mizfar-check"_s);
    return Migrations::serverVersion(db) > 0 && meta(db, u"moving"_s) == u"1"_s;
}

void abandonMove(const ServerAddress &server)
{
    const Connections names(u"abandon"_s);
    QSqlDatabase db = openServer(server, names.server, u"mizfar-move"_s);
    Sql::run(db, u"BEGIN"_s);
    try {
        // Under a lock, so that a move made again meanwhile from the PC that started it is not
        // cut from under it: it waits, or this finds the mark gone.
        if (Migrations::serverVersion(db) <= 0) throw notUnfinished();
        Sql::run(db, u"LOCK TABLE mizfar_meta IN ACCESS EXCLUSIVE MODE"_s);
        if (meta(db, u"moving"_s) != u"1"_s) throw notUnfinished();
        // A move is made only onto a database without an archive, and no PC opens one while it
        // is marked: everything in the archive's schema is the move's own, and goes. The
        // extensions the tables used stay, as the server's administrator installed them.
        const QString notExtension = u"NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE "
                                     "d.objid = %1 AND d.deptype = 'e')"_s;
        for (const Row &row : Sql::select(db,
                 u"SELECT format('DROP TABLE IF EXISTS %I CASCADE', c.relname) AS statement FROM "
                 "pg_catalog.pg_class c WHERE c.relnamespace = current_schema()::regnamespace "
                 "AND c.relkind IN ('r', 'p') AND "_s
                     + notExtension.arg(u"c.oid"_s)))
            Sql::run(db, row.text(u"statement"_s));
        for (const Row &row : Sql::select(db,
                 u"SELECT format('DROP FUNCTION IF EXISTS %s CASCADE', p.oid::regprocedure) AS "
                 "statement FROM pg_catalog.pg_proc p WHERE p.pronamespace = "
                 "current_schema()::regnamespace AND "_s
                     + notExtension.arg(u"p.oid"_s)))
            Sql::run(db, row.text(u"statement"_s));
        Sql::run(db, u"COMMIT"_s);
    } catch (...) {
        if (db.isOpen()) QSqlQuery(db).exec(u"ROLLBACK"_s);
        throw;
    }
}

} // namespace ServerTransfer
