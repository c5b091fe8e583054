#pragma once

#include "dialect.h"

#include <QByteArray>
#include <QString>
#include <exception>

class QSqlError;

// Every failure the program reports travels as an AppError. Its text is what a page puts
// after its Arabic prefix in the red message bar: the program's own errors read
// "Exception: …", the archive root's missing set-up reads "Bad state: …", and a failure of the
// database or the file system reads the plain Arabic reason of its kind.
//
// The kind lets a page tell a duplicate number from a full disk or a damaged database without
// reading the text; the technical detail (SQLite's or the system's own words) goes to the log.
class AppError : public std::exception
{
public:
    enum class Kind {
        Other,
        Duplicate, // a value that must be unique is taken
        MissingValue, // a required value is missing
        Busy, // another program holds the database
        DiskFull,
        ReadOnly, // the medium or folder cannot be written
        Damaged, // the database file is damaged or not a database
        NewerVersion, // written by a newer version of the program
        NotFound,
        Refused, // refused by one of the program's rules
        ConnectionLost, // the office's server does not answer
        Conflict, // another clerk changed the record since it was opened
    };

    static AppError exception(const QString &message);
    static AppError badState(const QString &message);
    static AppError sql(const QSqlError &error, Engine engine = Engine::Local);
    // A message from the file system or another library, passed on as it stands.
    static AppError raw(const QString &text);
    // A failure of a known kind: `text` is what the clerk reads, `detail` what the log gets.
    static AppError of(Kind kind, const QString &text, const QString &detail = {});
    // A file-system failure at `path`: the system's error number (0 when unknown) decides
    // the kind, and where it cannot, the free space left on the path's volume does. The
    // clerk reads the plain Arabic reason of a known kind, else the system's own words.
    static AppError file(const QString &path, const QString &systemText, int systemError = 0);

    // The plain Arabic reason for a kind ("القرص ممتلئ"); empty for Other.
    static QString reason(Kind kind);

    Kind kind() const noexcept { return _kind; }
    // The server's SQL state of a failure on the office's server ("42501"); empty otherwise.
    const QString &serverState() const noexcept { return _state; }
    const QString &text() const noexcept { return _text; }
    const QString &detail() const noexcept { return _detail; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    AppError(Kind kind, QString text, QString detail = {});

    Kind _kind;
    QString _text;
    QString _state;
    QString _detail;
    QByteArray _utf8;
};
