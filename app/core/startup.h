#pragma once

#include <QCoroTask>

// The data side of start-up, in its fixed order, each step awaited: load SQLite once on this
// thread, open the archive folder, then open (or create) the database. The start-up gate reads
// the archive folder and the database as soon as it shows, so both must be ready first.
QCoro::Task<> startDataLayer();

// Its two halves, for a start that tells which one failed: the archive folder (SQLite loaded,
// a cut-off restore finished or undone, the folder made, what cut-off work left removed),
// then the database.
QCoro::Task<> startArchiveFolder();
QCoro::Task<> openDatabase();
