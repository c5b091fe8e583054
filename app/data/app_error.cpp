#include "app_error.h"

#include <QSqlError>

using namespace Qt::StringLiterals;

AppError::AppError(QString text)
    : _text(std::move(text))
    , _utf8(_text.toUtf8())
{ }

AppError AppError::exception(const QString &message)
{
    return AppError(u"Exception: "_s + message);
}

AppError AppError::badState(const QString &message)
{
    return AppError(u"Bad state: "_s + message);
}

AppError AppError::sql(const QSqlError &error)
{
    // SQLite's own message ("UNIQUE constraint failed: users.username") is the useful part;
    // the driver's text only says which call failed.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) text = error.driverText().trimmed();
    if (text.isEmpty()) text = u"unknown database error"_s;
    return AppError(text);
}

AppError AppError::raw(const QString &text)
{
    return AppError(text);
}
