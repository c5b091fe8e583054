#pragma once

#include "schema.h"

#include <QString>
#include <QStringList>

// What an archive on the office's server has beyond the tables every archive has: its version
// and maker (a database of another program is never taken for one of ours), the attached files'
// contents, the search's folding function with a trigram index over each searched column, and a
// trigger per table that tells the other PCs of a change.
namespace ServerSchema {

// The channel the change triggers notify, with the table's name as the payload.
QString changeChannel();
// The table of the archive's own facts: "program", "schemaVersion", "foldingVersion".
QString metaTable();

// The folded copy of a searched table's searched columns ("employees_folded"): its "id" and,
// under the same names, the columns folded by the program's rule.
QString foldedTable(Table table);

// The server-only statements of `version`, run after the version's shared ones in the same
// transaction.
QStringList statements(int version);

// The search's trigram indexes, one per searched column of the folded tables.
QStringList foldIndexes();
// The statements that bring the folding function and the folded tables to this program's rule.
QStringList refoldStatements();

} // namespace ServerSchema
