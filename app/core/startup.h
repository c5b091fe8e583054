#pragma once

#include <QCoroTask>

// The data side of start-up, in its fixed order, each step awaited: load SQLite once on this
// thread, open the archive folder, then open (or create) the database. The start-up gate reads
// the archive folder and the database as soon as it shows, so both must be ready first.
QCoro::Task<> startDataLayer();
