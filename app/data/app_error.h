#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class QSqlError;

// Every failure the program reports travels as an AppError. Its text is what a page puts
// after its Arabic prefix in the red message bar, so the text keeps the form of its source:
// the program's own errors read "Exception: …", the archive root's missing set-up reads
// "Bad state: …", and SQLite or the file system keep their own words.
class AppError : public std::exception
{
public:
    static AppError exception(const QString &message);
    static AppError badState(const QString &message);
    static AppError sql(const QSqlError &error);
    // A message from the file system or another library, passed on as it stands.
    static AppError raw(const QString &text);

    const QString &text() const noexcept { return _text; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    explicit AppError(QString text);

    QString _text;
    QByteArray _utf8;
};
