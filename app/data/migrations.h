#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>

// The archive's versions. Each step takes an archive from one version to the next inside one
// transaction, so a step that fails, or a process killed inside one, leaves the archive at the
// version it had. Opening runs the steps an archive lacks: a new file gets them all; an archive
// made by an earlier version keeps its data and gets a copy of itself beside it first.
//
// The rule for every step: the six tables of the first version keep exactly their columns and
// types (other programs and older backups rely on them); new data goes into new tables that
// refer to them.
namespace Migrations {

struct Step
{
    QString what; // for the log
    std::function<void(QSqlDatabase &)> apply; // inside the step's transaction
    // Rows the step adds (the first administrator), in the same transaction after `apply`;
    // left out where only the structure is wanted.
    std::function<void(QSqlDatabase &)> seed = {};
};

// The program's steps: steps()[n] takes an archive from version n to n + 1.
const QList<Step> &steps();
// The version `list` brings an archive to.
int latest(const QList<Step> &list = steps());

// Brings the database open on `db` (the file `databaseFile`) to the latest version of `list`,
// keeping "<file>.before_v<latest>_<local time>.bak" beside it, written and flushed, before a
// step changes an archive that had data. A newer version is refused and left untouched (kind
// NewerVersion); a step that fails is rolled back and said in Arabic. Gives the version the
// file had.
//
// On the office's server (no file): the version is kept in the archive's own table, one PC
// brings it forward while the others wait, and a database holding another program's tables is
// refused with nothing written (kind Refused). The server keeps no copy: its administrator's
// dumps do that (pg_dump), and each step is one transaction there too.
int run(QSqlDatabase &db, const QString &databaseFile, const QList<Step> &list = steps());

// What the server's database holds: 0 when it is empty (a new archive), the version of an
// archive of this program, or foreignDatabase when it holds another program's tables.
inline constexpr int foreignDatabase = -1;
int serverVersion(QSqlDatabase &db);

// Builds the structure of `version` in `db`, an empty database, as the steps make it (what a
// restored database of that version is compared with); no rows.
void build(QSqlDatabase &db, int version, const QList<Step> &list = steps());

// The copy kept before the steps run.
QString copyName(const QString &databaseFile, int version);

} // namespace Migrations
