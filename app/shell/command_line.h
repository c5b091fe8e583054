#pragma once

#include <QStringList>

// The program's work without its window, for scheduled backups:
//   mizfar --backup <folder>          a full backup into the folder; prints the file's path
//   mizfar --verify-backup <file>     checks a backup completely, touching nothing
//   mizfar --restore <file> --yes     restores it, as the backup page does, and ends the
//                                      saved session
// Exit 0 on success; 1 with the reason on standard error otherwise.
namespace CommandLine {

// Whether the arguments (the program's name first) ask for one of these.
bool isCommand(const QStringList &arguments);
// Does the work; the application object exists, its event loop does not run yet.
int run(const QStringList &arguments);

} // namespace CommandLine
