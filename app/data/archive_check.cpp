/*
 * Compares the files that records name with what is really stored, and saves fingerprints that are
 * still lacking. PrintKeeper::run works through the paths without a fingerprint; the check on a
 * local folder then has something to compare against. ArchiveCheck::run fetches the naming rows
 * once, then either hands them to onServer, which asks the server what contents it holds, or reads
 * the folder itself in background work. Both ways fill the same result, which report turns into
 * text. Paths are matched through key(), so the spelling of a stored path does not matter.
 */
#include "archive_check.h"

#include "app_database.h"
#include "app_error.h"
#include "app_files.h"
#include "background.h"
#include "date_text.h"
#include "file_print.h"
#include "file_store.h"
#include "file_transfer.h"
#include "server_roles.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Stored paths use the separator of the system that stored them.
QString key(const QString &stored)
{
    // "scans\a.pdf" and "scans/./a.pdf" both become "scans/a.pdf", so two spellings of one file
    // share one index entry.
    return QDir::cleanPath(QString(stored).replace(u'\\', u'/'));
}

} // namespace

PrintKeeper::PrintKeeper(AppDatabase &db)
    : _db(db)
{ }

// Returns how many fingerprints this run saved. The stop flag must not be null here: it is read
// before each batch and each file, and passed into the fingerprinting itself. A file that fails
// with an AppError is skipped without ending the run.
QCoro::Task<int> PrintKeeper::run(std::shared_ptr<std::atomic<bool>> stop)
{
    constexpr int batch = 200;
    int kept = 0;
    QString after;
    while (!stop->load()) {
        const QStringList paths = co_await _db.files().unprinted(after, batch);
        if (paths.isEmpty()) break;
        // Moves on before the files are tried, so paths skipped below do not hold the next query
        // at the same place.
        after = paths.last();
        for (const QString &path : paths) {
            if (stop->load()) break;
            std::optional<QString> full;
            try {
                full = AppFiles::resolve(path);
            } catch (const AppError &) {
                continue; // outside the archive folder: not the program's file
            }
            if (!full) continue;
            std::optional<FilePrint> print;
            try {
                // The path and the shared flag are captured by value, so both live as long as the
                // work that reads them.
                print = co_await Background::run([file = *full, stop] {
                    // Only a file of the archive, never one a link leads out to.
                    if (!AppFiles::staysInside(file)) return std::optional<FilePrint>();
                    return FilePrint::of(file, stop.get());
                });
            } catch (const AppError &e) {
                qInfo().noquote() << "not fingerprinted:" << path << e.text();
                continue;
            }
            // Reached without an error when a link leads out of the archive or the fingerprinting
            // gave no result; nothing is saved for the path.
            if (!print) continue;
            co_await _db.files().keep(path, *full, *print);
            ++kept;
        }
    }
    co_return kept;
}

// Each distinct path ends either in checked or in missing. With 10 paths, of which 1 has no
// fingerprint and 2 have one the server does not hold, checked is 7 and missing has 3 entries. The
// changed list stays empty on this way.
QCoro::Task<ArchiveCheck> ArchiveCheck::onServer(AppDatabase &db, Rows named, Progress progress)
{
    // On the office's server the files are its contents: each path the records name has its
    // content there, whole, or is missing for every PC. A content sent is checked by its
    // fingerprint on the way, so none has changed since.
    ArchiveCheck out;
    QHash<QString, qsizetype> index;
    QList<std::pair<Finding, QString>> paths; // finding, fingerprint
    for (const Row &row : named) {
        const QString stored = row.text(u"path"_s);
        const QString k = key(stored);
        auto found = index.find(k);
        if (found == index.end()) {
            // The size before the append is the position the new entry gets. Positions stay valid
            // while the list grows; references would not.
            found = index.insert(k, paths.size());
            paths.append({Finding {stored, {}}, row.text(u"sha256"_s)});
        }
        // Taken after the append, which may move the elements. Later rows for the same path add
        // only their holder; the fingerprint comes from the first row.
        Finding &finding = paths[*found].first;
        const QString holder = FileStore::holderName(row);
        if (!finding.holders.contains(holder)) finding.holders.append(holder);
    }
    QStringList prints;
    for (const auto &[finding, sha] : std::as_const(paths))
        if (!sha.isEmpty()) prints.append(sha);
    // The contents are asked for in one call, so progress goes straight from 0 to the total.
    if (progress) progress(0, int(paths.size()));
    const QSet<QString> held = co_await db.transfer().held(prints);
    for (const auto &[finding, sha] : std::as_const(paths)) {
        if (sha.isEmpty() || !held.contains(sha)) {
            out.missing.append(finding);
            continue;
        }
        ++out.checked;
    }
    if (progress) progress(int(paths.size()), int(paths.size()));
    // Fingerprints of paths no record names (files attached to records never saved).
    for (const QString &path : co_await db.transfer().printedPaths())
        if (!index.contains(key(path))) out.unreferenced.append({path, {}});
    const std::optional<ServerRoles::AuditLinks> links
        = co_await db.read<std::optional<ServerRoles::AuditLinks>>(
            [](QSqlDatabase &c) { return ServerRoles::checkAuditLinks(c); });
    // Without a result the audit fields keep their initial values, and report decides by
    // auditChecked whether to write about the audit log.
    if (links) {
        out.auditChecked = links->checked;
        out.auditBroken = links->broken;
    }
    co_return out;
}

// The first line calls the files sound only when the missing, changed and unreferenced lists are
// all empty. Files not yet fingerprinted do not alter that line; they get a paragraph of their
// own.
QString ArchiveCheck::report() const
{
    QStringList lines;
    if (missing.isEmpty() && changed.isEmpty() && unreferenced.isEmpty())
        lines.append(u"ملفات الأرشيف سليمة (الملفات المفحوصة: %1)."_s.arg(checked));
    else
        lines.append(u"نتيجة فحص ملفات الأرشيف: المفحوصة %1، المفقودة %2، المتغيّرة %3، غير "
                     "المرتبطة بأي سجل %4."_s.arg(checked)
                         .arg(missing.size())
                         .arg(changed.size())
                         .arg(unreferenced.size()));
    // Writes nothing for an empty list, so a heading never stands without entries.
    const auto list = [&lines](const QList<Finding> &findings, const QString &heading) {
        if (findings.isEmpty()) return;
        lines.append(QString());
        lines.append(heading);
        for (const Finding &finding : findings) {
            QString line = u"• "_s + isolatedPath(finding.path);
            if (!finding.holders.isEmpty()) line += u" — "_s + finding.holders.join(u"، "_s);
            lines.append(line);
        }
    };
    list(missing, u"ملفات مفقودة (تذكرها السجلات وليست في مجلد الأرشيف):"_s);
    list(changed, u"ملفات تغيّر محتواها بعد أرشفتها:"_s);
    list(unreferenced, u"ملفات في مجلد الأرشيف لا يذكرها أي سجل:"_s);
    if (!unprinted.isEmpty()) {
        lines.append(QString());
        lines.append(u"ملفات لم تُحسب بصمتها بعد فلم تُقارن: %1؛ تُحسب في الخلفية أثناء عمل "
                     "البرنامج."_s.arg(unprinted.size()));
    }
    // Zero is a real result, an audit log with no entries to check; a negative count leaves the
    // section out.
    if (auditChecked >= 0) {
        lines.append(QString());
        if (auditBroken.isEmpty()) {
            lines.append(u"سجل العمليات على الخادم سليم: كل سجل فيه كما كتبه الخادم (السجلات "
                         "المفحوصة: %1)."_s.arg(auditChecked));
        } else {
            lines.append(u"سجل العمليات على الخادم غُيّر بعد كتابته (السجلات المفحوصة: %1):"_s.arg(
                auditChecked));
            for (const QString &broken : auditBroken)
                lines.append(u"• "_s + broken);
        }
    }
    return lines.join(u'\n');
}

// An empty stop pointer means the local check cannot be interrupted. After a stop the result is
// partial: paths not reached are in none of the lists. Progress is called from inside the
// background work on the local way, so the callback must suit that.
QCoro::Task<ArchiveCheck> ArchiveCheck::run(AppDatabase &db, QString archiveFolder,
    Progress progress, std::shared_ptr<std::atomic<bool>> stop)
{
    const Rows named = co_await db.files().referenced();
    if (db.transfer().active()) co_return co_await onServer(db, named, progress);
    co_return co_await Background::run([named, archiveFolder, progress, stop] {
        ArchiveCheck out;
        // Each path once, with everyone who names it.
        struct Named
        {
            QString stored;
            QString sha256;
            // Stands for a row without a size. No real file has it, so such an entry with a
            // fingerprint counts as changed.
            qint64 size = -1;
            QStringList holders;
        };
        QList<Named> paths;
        QHash<QString, qsizetype> index;
        for (const Row &row : named) {
            const QString stored = row.text(u"path"_s);
            const QString k = key(stored);
            auto found = index.find(k);
            if (found == index.end()) {
                found = index.insert(k, paths.size());
                paths.append(
                    {stored, row.text(u"sha256"_s), row.integer(u"size"_s).value_or(-1), {}});
            }
            Named &entry = paths[*found];
            const QString holder = FileStore::holderName(row);
            if (!entry.holders.contains(holder)) entry.holders.append(holder);
        }

        // Cleaning drops a trailing slash, which the cutting of relative paths below relies on:
        // with root "C:/Docs/arch" (12 characters), mid(13) of "C:/Docs/arch/scans/a.pdf" gives
        // "scans/a.pdf".
        const QString root = QDir::cleanPath(archiveFolder);
        int done = 0;
        for (const Named &entry : std::as_const(paths)) {
            if (stop && stop->load()) break;
            if (progress) progress(done, int(paths.size()));
            ++done;
            const QString full = root + u'/' + key(entry.stored);
            const Finding finding {entry.stored, entry.holders};
            const QFileInfo info(full);
            // A folder of that name counts as missing too, since only a regular file, or a link to
            // one, passes.
            if (!info.isFile()) {
                out.missing.append(finding);
                continue;
            }
            if (entry.sha256.isEmpty()) {
                out.unprinted.append(finding);
                continue;
            }
            std::optional<FilePrint> print;
            try {
                print = FilePrint::of(full, stop.get());
            } catch (const AppError &) {
                out.missing.append(finding); // there, but cannot be read: as good as gone
                continue;
            }
            // No fingerprint and no error is taken as a stop during reading, so the file is
            // neither counted nor reported.
            if (!print) break;
            // Counts files whose content was compared, changed ones included. With 10 paths, 1
            // absent and 2 without a fingerprint, checked is 7 even if one of those 7 differs.
            ++out.checked;
            if (print->sha256 != entry.sha256 || print->size != entry.size)
                out.changed.append(finding);
        }
        if (progress) progress(done, int(paths.size()));

        // What the folder holds that nobody names.
        QDirIterator files(
            root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        QStringList strays;
        while (files.hasNext()) {
            const QString relative = files.next().mid(root.size() + 1);
            // The program's own marks beside the subfolders (the session, the welcome).
            if (relative.startsWith(u'.') && !relative.contains(u'/')) continue;
            // The relative path already has the form key() gives, so it is looked up directly. The
            // index was filled before any file was checked, so a stop does not turn unchecked
            // files into strays.
            if (!index.contains(relative)) strays.append(relative);
        }
        // The directory walk promises no order; sorting keeps the report the same from one check
        // to the next.
        strays.sort();
        for (const QString &stray : std::as_const(strays))
            out.unreferenced.append({stray, {}});
        return out;
    });
}
