#pragma once

#include <QString>

// Whether the archive's database file is sound: SQLite's own check of every page and index
// (PRAGMA quick_check), on a read-only connection of its own, so it runs beside the program's
// worker. Any thread.
namespace DatabaseHealth {

// Throws AppError of kind Damaged when the file is damaged or is no database at all; the
// log gets what SQLite found (PRAGMA integrity_check, which says more, when the quick check
// failed). A file that cannot be read at all throws the system's reason.
void check(const QString &databaseFile);

} // namespace DatabaseHealth
