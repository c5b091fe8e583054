/*
 * Tells whether a SQLite database has exactly the structure the program gives it, and which
 * version's. `describe` writes the structure as lines of text in a fixed order; `expected` gets
 * the same lines from an empty database built in memory by the migrations, so there is no second
 * copy of the schema to maintain. `mismatch` and `versionOf` compare the two lists. Only the
 * structure is read, not the rows of the tables.
 */
#include "schema_check.h"

#include "app_error.h"
#include "migrations.h"
#include "schema.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// Reads the whole result before returning, so the query is finished when `describe` runs further
// ones inside its loops. A statement that cannot be run throws.
QList<QVariantList> rows(QSqlDatabase &db, const QString &sql)
{
    QList<QVariantList> out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) throw AppError::sql(q.lastError());
    while (q.next()) {
        QVariantList row;
        for (int i = 0, n = q.record().count(); i < n; ++i)
            row.append(q.value(i));
        out.append(row);
    }
    return out;
}

QString quoted(const QString &name)
{
    return u"\""_s + QString(name).replace(u'"', u"\"\""_s) + u"\""_s;
}

// Keeps a null apart from an empty text, so a column without a default does not look like one
// whose default is empty. A value absent from the row reads as NULL too.
QString cell(const QVariant &value)
{
    return value.isNull() ? u"NULL"_s : value.toString();
}

// "users", "employees"… as the lines name them.
QString objectOf(const QString &line)
{
    return line.section(u' ', 1, 1);
}

} // namespace

namespace SchemaCheck {

// The lines are compared as whole lists, so their order and wording count. Every line has its kind
// first and the object second, which `objectOf` relies on; for columns, keys and indexes that
// object is the table they belong to.
QStringList describe(QSqlDatabase &db)
{
    QStringList lines;
    // In LIKE an underscore stands for any character, hence the escape: only names that begin with
    // "sqlite_", SQLite's own, are left out.
    const QList<QVariantList> objects = rows(db,
        u"SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master "
        "WHERE name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY type, name"_s);
    static const QRegularExpression autoincrement(
        u"\\bAUTOINCREMENT\\b"_s, QRegularExpression::CaseInsensitiveOption);
    for (const QVariantList &o : objects) {
        const QString type = o.at(0).toString();
        const QString name = o.at(1).toString();
        if (type == u"table"_s) {
            lines.append(u"table "_s + name);
            for (const QVariantList &c : rows(db, u"PRAGMA table_xinfo(%1)"_s.arg(quoted(name))))
                lines.append(u"column %1 %2 %3 %4 notnull=%5 default=%6 pk=%7 hidden=%8"_s.arg(name,
                    cell(c.at(0)), c.at(1).toString(), c.at(2).toString().toUpper(), cell(c.at(3)),
                    cell(c.at(4)), cell(c.at(5)), cell(c.value(6))));
            if (o.at(3).toString().contains(autoincrement))
                lines.append(u"autoincrement "_s + name);
            for (const QVariantList &f :
                rows(db, u"PRAGMA foreign_key_list(%1)"_s.arg(quoted(name)))) {
                QStringList parts;
                for (const QVariant &v : f)
                    parts.append(cell(v));
                lines.append(u"foreignkey %1 %2"_s.arg(name, parts.join(u' ')));
            }
            for (const QVariantList &i : rows(db, u"PRAGMA index_list(%1)"_s.arg(quoted(name)))) {
                const QString index = i.at(1).toString();
                lines.append(u"index %1 %2 unique=%3 origin=%4 partial=%5"_s.arg(
                    name, index, cell(i.at(2)), cell(i.value(3)), cell(i.value(4))));
                for (const QVariantList &k :
                    rows(db, u"PRAGMA index_info(%1)"_s.arg(quoted(index))))
                    lines.append(u"indexcolumn %1 %2 %3 %4 %5"_s.arg(
                        name, index, cell(k.at(0)), cell(k.at(1)), cell(k.at(2))));
            }
        } else if (type != u"index"_s) {
            // Triggers and views, with what they do: one of another program's under the name
            // of one of ours is still another's. The indexes were listed with their tables.
            lines.append(type + u' ' + name + u' ' + o.at(3).toString().simplified());
        }
    }
    return lines;
}

// Empty for a version outside 1 to the latest. The lock is held while building, so two threads
// asking for the same version do not build it twice.
QStringList expected(int version)
{
    if (version < 1 || version > Migrations::latest()) return {};
    static QHash<int, QStringList> made;
    static QMutex guard;
    QMutexLocker lock(&guard);
    if (made.contains(version)) return made.value(version);
    const QString name = u"schema-expected-"_s + QUuid::createUuid().toString();
    QStringList out;
    {
        // The inner block ends the life of `db` before removeDatabase, which Qt requires: no
        // handle may still use the connection. The random name keeps it from replacing another
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(u":memory:"_s);
        if (db.open()) {
            Migrations::build(db, version);
            out = describe(db);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    made.insert(version, out);
    return out;
}

// Empty when the structures are equal. Otherwise the checks run from the most telling to the most
// general, and the first that applies gives the message.
QString mismatch(QSqlDatabase &db, int version)
{
    const QStringList want = expected(version);
    if (want.isEmpty())
        return u"archive.db من إصدار لا يعرفه البرنامج (الإصدار %1)."_s.arg(version);
    const QStringList have = describe(db);
    if (have == want) return {};

    QStringList foreign;
    for (const QString &line : have)
        if ((line.startsWith(u"trigger "_s) || line.startsWith(u"view "_s)) && !want.contains(line))
            foreign.append(objectOf(line));
    if (!foreign.isEmpty())
        return u"archive.db يحوي مشغّلات أو عروضاً ليست من هذا البرنامج («%1»)، وقد تغيّر "
               "البيانات أو تحذفها دون علم أحد."_s.arg(foreign.join(u"»، «"_s));

    QStringList wantTables;
    QStringList haveTables;
    for (const QString &line : want)
        if (line.startsWith(u"table "_s)) wantTables.append(objectOf(line));
    for (const QString &line : have)
        if (line.startsWith(u"table "_s)) haveTables.append(objectOf(line));
    for (const QString &table : wantTables)
        if (!haveTables.contains(table))
            return u"archive.db لا يحوي جداول البرنامج، فليس من نسخة لهذا البرنامج."_s;
    QStringList extra;
    for (const QString &table : haveTables)
        if (!wantTables.contains(table)) extra.append(table);
    if (!extra.isEmpty())
        return u"archive.db يحوي جداول ليست من هذا البرنامج («%1»)."_s.arg(extra.join(u"»، «"_s));
    // Compares table by table through the second word of each line, so an added index on `users`
    // is reported as a change in `users`.
    for (const QString &table : wantTables) {
        const auto of = [&table](const QStringList &lines) {
            QStringList mine;
            for (const QString &line : lines)
                if (objectOf(line) == table) mine.append(line);
            return mine;
        };
        if (of(want) != of(have))
            return u"بنية الجدول «%1» في archive.db ليست بنية هذا البرنامج (أعمدته أو قيوده "
                   "أو فهارسه)."_s.arg(table);
    }
    // Reached when the tables agree and the difference lies elsewhere, such as a trigger of the
    // program's that is missing.
    return u"بنية archive.db ليست بنية هذا البرنامج."_s;
}

// Tries the newest version first and needs full equality; 0 means that no version matches.
int versionOf(QSqlDatabase &db)
{
    const QStringList have = describe(db);
    for (int version = Migrations::latest(); version >= 1; --version)
        if (have == expected(version)) return version;
    return 0;
}

} // namespace SchemaCheck
