#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

// A second connection to the program's database file, as another tool would open it: to fill
// a register quickly in one transaction, or to make the audit log refuse writes.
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
    QSqlDatabase &db() { return _db; }

private:
    QSqlDatabase _db;
};
