#pragma once

#include "server_connection.h"

#include <QString>

// What an office's server holds for this program, looked at without changing anything: for the
// settings page's check, for connecting a PC, for moving an archive there.
struct ServerProbe
{
    enum class Found {
        Empty, // a new database: an archive can be moved there, or started
        Archive, // the office's archive, at this program's version or an older one
        Newer, // an archive a newer version of the program made
        Foreign, // another program's tables
        Unfinished, // a move of an archive there that was cut short: it may be moved again
    };
    Found found = Found::Empty;
    int version = 0;
    qint64 employees = 0;
    qint64 letters = 0;
    qint64 documents = 0;
    qint64 users = 0;

    // Any thread but the UI; a connection of its own. Throws AppError for a server that cannot
    // be reached or refuses (with the reason in Arabic).
    static ServerProbe of(const ServerAddress &address);
    // What it found, in Arabic, for the settings page and the command line.
    QString summary() const;
};
