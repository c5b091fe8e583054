#pragma once

#include "schema.h"

#include <QList>
#include <QObject>
#include <QString>

// What the database tells the pages without being asked, on the thread that made it (the UI
// thread): another PC of the office changed some tables, or the office's server stopped
// answering, or answers again.
class DatabaseEvents : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // Another PC wrote these tables (every table when the connection came back: what was
    // missed meanwhile is not known).
    void changedElsewhere(const QList<Table> &tables);
    // The server stopped answering (with the reason, in Arabic) or answers again.
    void connectionChanged(bool connected, const QString &reason);
};
