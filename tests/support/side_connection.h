#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

// A second connection to a database file, as another tool would open it: to fill a register
// quickly in one transaction, to make the audit log refuse writes, to change the file behind
// the program's back, or to look into it.
class SideConnection
{
public:
    explicit SideConnection(const QString &path)
    {
        _db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("side"));
        _db.setDatabaseName(path);
        _db.open();
    }
    ~SideConnection()
    {
        _db.close();
        _db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("side"));
    }
    SideConnection(const SideConnection &) = delete;
    SideConnection &operator=(const SideConnection &) = delete;

    // Runs the statement; the error text, empty on success.
    QString exec(const QString &sql, const QVariantList &args = {})
    {
        QSqlQuery q(_db);
        if (args.isEmpty()) return q.exec(sql) ? QString() : q.lastError().text();
        q.prepare(sql);
        for (const QVariant &a : args)
            q.addBindValue(a);
        return q.exec() ? QString() : q.lastError().text();
    }
    // The first value of the statement's answer; true for a statement that answers no rows,
    // nothing when it fails.
    QVariant value(const QString &sql)
    {
        QSqlQuery q(_db);
        if (!q.exec(sql)) return {};
        return q.next() ? q.value(0) : QVariant(true);
    }
    QSqlDatabase &db() { return _db; }

private:
    QSqlDatabase _db;
};
