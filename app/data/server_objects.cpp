#include "server_objects.h"

#include "app_error.h"
#include "arabic_folding.h"
#include "migrations.h"
#include "server_roles.h"
#include "server_schema.h"
#include "sql.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Each object once, by kind and name, with its definition in the server's words; the schema's
// name is taken out of the definitions, so that the archive's objects and those the steps build
// in a schema of their own read alike.
const QString schemaObjects = uR"(
WITH s AS (SELECT oid AS ns, nspname FROM pg_catalog.pg_namespace WHERE nspname = ?),
ext AS (SELECT classid, objid FROM pg_catalog.pg_depend WHERE deptype = 'e'),
rel AS (
  SELECT c.oid, c.relname, c.relkind, s.nspname FROM pg_catalog.pg_class c JOIN s ON c.relnamespace = s.ns
  WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f', 'S', 'c')
    AND NOT EXISTS (SELECT 1 FROM ext WHERE ext.classid = 'pg_catalog.pg_class'::regclass AND ext.objid = c.oid)),
lines AS (
  SELECT CASE WHEN r.relkind IN ('v', 'm') THEN 'view' WHEN r.relkind = 'S' THEN 'sequence'
              WHEN r.relkind = 'c' THEN 'type' ELSE 'table' END AS kind,
         r.relname::text AS name,
         r.relkind::text || ' ' || c.relpersistence::text || ' rls=' || c.relrowsecurity || ' force=' || c.relforcerowsecurity
           || CASE WHEN r.relkind IN ('v', 'm') THEN ' ' || pg_catalog.pg_get_viewdef(r.oid) ELSE '' END AS def,
         r.nspname
  FROM rel r JOIN pg_catalog.pg_class c ON c.oid = r.oid
  UNION ALL
  SELECT 'column', r.relname || '.' || a.attname,
         pg_catalog.format_type(a.atttypid, a.atttypmod) || ' notnull=' || a.attnotnull
           || ' identity=' || a.attidentity::text || ' generated=' || a.attgenerated::text
           || ' collation=' || COALESCE((SELECT co.collname FROM pg_catalog.pg_collation co
                                         WHERE co.oid = a.attcollation AND a.attcollation <> 0), '')
           || ' default=' || COALESCE(pg_catalog.pg_get_expr(d.adbin, d.adrelid), ''),
         r.nspname
  FROM rel r JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum > 0 AND NOT a.attisdropped
  LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
  UNION ALL
  SELECT 'constraint', r.relname || '.' || k.conname, k.contype::text || ' ' || pg_catalog.pg_get_constraintdef(k.oid),
         r.nspname
  FROM rel r JOIN pg_catalog.pg_constraint k ON k.conrelid = r.oid
  UNION ALL
  SELECT 'index', i.relname, pg_catalog.pg_get_indexdef(i.oid), r.nspname
  FROM rel r JOIN pg_catalog.pg_index x ON x.indrelid = r.oid JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid
  UNION ALL
  SELECT 'trigger', r.relname || '.' || t.tgname, pg_catalog.pg_get_triggerdef(t.oid) || ' enabled=' || t.tgenabled::text,
         r.nspname
  FROM rel r JOIN pg_catalog.pg_trigger t ON t.tgrelid = r.oid AND NOT t.tgisinternal
  UNION ALL
  SELECT 'rule', r.relname || '.' || w.rulename, pg_catalog.pg_get_ruledef(w.oid) || ' enabled=' || w.ev_enabled::text,
         r.nspname
  FROM rel r JOIN pg_catalog.pg_rewrite w ON w.ev_class = r.oid AND w.rulename <> '_RETURN'
  UNION ALL
  SELECT 'policy', r.relname || '.' || p.polname,
         p.polcmd::text || ' permissive=' || p.polpermissive || ' roles=' || p.polroles::text
           || ' using=' || COALESCE(pg_catalog.pg_get_expr(p.polqual, p.polrelid), '')
           || ' check=' || COALESCE(pg_catalog.pg_get_expr(p.polwithcheck, p.polrelid), ''),
         r.nspname
  FROM rel r JOIN pg_catalog.pg_policy p ON p.polrelid = r.oid
  UNION ALL
  SELECT 'function', p.proname || '(' || pg_catalog.oidvectortypes(p.proargtypes) || ')',
         CASE WHEN p.prokind IN ('f', 'p') THEN pg_catalog.pg_get_functiondef(p.oid) ELSE 'kind=' || p.prokind::text END,
         s.nspname
  FROM pg_catalog.pg_proc p JOIN s ON p.pronamespace = s.ns
  WHERE NOT EXISTS (SELECT 1 FROM ext WHERE ext.classid = 'pg_catalog.pg_proc'::regclass AND ext.objid = p.oid)
  UNION ALL
  SELECT 'type', t.typname, 'type=' || t.typtype::text, s.nspname
  FROM pg_catalog.pg_type t JOIN s ON t.typnamespace = s.ns
  WHERE t.typtype IN ('b', 'd', 'e', 'r', 'm') AND t.typcategory <> 'A'
    AND NOT EXISTS (SELECT 1 FROM ext WHERE ext.classid = 'pg_catalog.pg_type'::regclass AND ext.objid = t.oid)
  UNION ALL
  SELECT 'operator', o.oprname || '(' || o.oprleft::regtype || ', ' || o.oprright::regtype || ')',
         o.oprcode::text, s.nspname
  FROM pg_catalog.pg_operator o JOIN s ON o.oprnamespace = s.ns
  WHERE NOT EXISTS (SELECT 1 FROM ext WHERE ext.classid = 'pg_catalog.pg_operator'::regclass AND ext.objid = o.oid))
SELECT kind, name, replace(replace(def, pg_catalog.quote_ident(nspname) || '.', ''), nspname || '.', '')
FROM lines ORDER BY kind, name
)"_s;

const QString databaseObjects = uR"(
SELECT 'schema', nspname, '' FROM pg_catalog.pg_namespace
WHERE nspname <> ? AND nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')
  AND nspname NOT LIKE 'pg!_temp!_%' ESCAPE '!' AND nspname NOT LIKE 'pg!_toast!_temp!_%' ESCAPE '!'
UNION ALL
SELECT 'extension', e.extname, n.nspname FROM pg_catalog.pg_extension e
JOIN pg_catalog.pg_namespace n ON n.oid = e.extnamespace
UNION ALL
SELECT 'eventtrigger', evtname, evtevent FROM pg_catalog.pg_event_trigger
UNION ALL
SELECT 'publication', pubname, '' FROM pg_catalog.pg_publication
ORDER BY 1, 2
)"_s;

QStringList lines(QSqlDatabase &db, const QString &sql, const QString &schema)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw AppError::sql(q.lastError(), Engine::Server);
    q.addBindValue(schema);
    if (!q.exec()) throw AppError::sql(q.lastError(), Engine::Server);
    QStringList out;
    while (q.next())
        out.append(
            q.value(0).toString() + u'\t' + q.value(1).toString() + u'\t' + q.value(2).toString());
    return out;
}

QString kindOf(const QString &line)
{
    return line.section(u'\t', 0, 0);
}

QString keyOf(const QString &line)
{
    return line.section(u'\t', 0, 1);
}

QString nameOf(const QString &line)
{
    return line.section(u'\t', 1, 1);
}

// The extensions the program's steps create, and PostgreSQL's own language every database has.
QSet<QString> programExtensions()
{
    QSet<QString> out = {u"plpgsql"_s};
    static const QRegularExpression create(u"CREATE EXTENSION (?:IF NOT EXISTS )?\"?(\\w+)"_s,
        QRegularExpression::CaseInsensitiveOption);
    for (int version = 1; version <= Migrations::latest(); ++version)
        for (const QString &statement : ServerSchema::statements(version)) {
            const QRegularExpressionMatch m = create.match(statement);
            if (m.hasMatch()) out.insert(m.captured(1));
        }
    return out;
}

// "المشغّل «copy_out» على الجدول «users»", as the reason names an object.
QString named(const QString &line)
{
    const QString kind = kindOf(line);
    const QString name = nameOf(line);
    static const QHash<QString, QString> words = {
        {u"table"_s, u"الجدول"_s},
        {u"view"_s, u"العرض"_s},
        {u"sequence"_s, u"التسلسل"_s},
        {u"type"_s, u"النوع"_s},
        {u"column"_s, u"العمود"_s},
        {u"constraint"_s, u"القيد"_s},
        {u"index"_s, u"الفهرس"_s},
        {u"trigger"_s, u"المشغّل"_s},
        {u"rule"_s, u"القاعدة"_s},
        {u"policy"_s, u"سياسة الصفوف"_s},
        {u"function"_s, u"الدالة"_s},
        {u"operator"_s, u"المعامل"_s},
        {u"schema"_s, u"المخطط"_s},
        {u"extension"_s, u"الامتداد"_s},
        {u"eventtrigger"_s, u"مشغّل الأحداث"_s},
        {u"publication"_s, u"النشر"_s},
    };
    const QString word = words.value(kind, kind);
    // Objects of a table are named with it.
    if (kind == u"column"_s || kind == u"constraint"_s || kind == u"trigger"_s || kind == u"rule"_s
        || kind == u"policy"_s) {
        const QString table = name.section(u'.', 0, 0);
        return u"%1 «%2» على الجدول «%3»"_s.arg(word, name.section(u'.', 1), table);
    }
    return u"%1 «%2»"_s.arg(word, name);
}

// The objects that say most first: a schema or a table before its columns.
QStringList inOrder(QStringList found)
{
    static const QStringList kinds
        = {u"eventtrigger"_s, u"schema"_s, u"extension"_s, u"publication"_s, u"table"_s, u"view"_s,
            u"function"_s, u"trigger"_s, u"rule"_s, u"policy"_s, u"type"_s, u"operator"_s,
            u"sequence"_s, u"index"_s, u"constraint"_s, u"column"_s};
    std::stable_sort(found.begin(), found.end(), [](const QString &a, const QString &b) {
        return kinds.indexOf(kindOf(a)) < kinds.indexOf(kindOf(b));
    });
    return found;
}

QString listed(const QStringList &unordered)
{
    constexpr int shown = 6;
    const QStringList found = inOrder(unordered);
    QStringList names;
    for (const QString &line : found.mid(0, shown))
        names.append(named(line));
    QString out = names.join(u"، "_s);
    if (found.size() > shown) out += u"، و%1 غيرها"_s.arg(found.size() - shown);
    return out;
}

} // namespace

namespace ServerObjects {

QStringList describeSchema(QSqlDatabase &db, const QString &schema)
{
    return lines(db, schemaObjects, schema);
}

QStringList describeDatabase(QSqlDatabase &db, const QString &schema)
{
    return lines(db, databaseObjects, schema);
}

QStringList expected(QSqlDatabase &db, int version, int roles)
{
    if (version < 1 || version > Migrations::latest()) return {};
    // The server's words for a definition change with its version, not from one connection
    // to the next.
    const QString server = Sql::value(db, u"SHOW server_version_num"_s).toString();
    QString key = server + u'/' + QString::number(version) + u'/' + QString::number(roles);
    // The set-up's policies name the database's own group roles.
    if (roles >= 1) key += u'/' + Sql::value(db, u"SELECT current_database()"_s).toString();
    // A clerk's login may build nothing, not even a schema to roll back: the description is
    // the one the owner's set-up step made on this very server, which only the owner writes.
    if (roles >= 1
        && !Sql::value(db, u"SELECT has_database_privilege(current_database(), 'CREATE')"_s)
                .toBool()) {
        const QStringList kept = ServerRoles::keptExpected(db, server, version, roles);
        if (kept.isEmpty())
            throw AppError::of(AppError::Kind::Refused,
                u"لم يُعدّ مدير الخادم أرشيفه لهذا الإصدار من البرنامج أو من الخادم، فلا يُعرف ما "
                "ينبغي أن يكون فيه؛ يعيد إعداده بحساب مالك قاعدة البيانات (mizfar --set-up-server) "
                "ثم يتصل هذا الجهاز."_s,
                u"no kept description of the archive's objects for this server and version"_s);
        return kept;
    }
    static QHash<QString, QStringList> made;
    static QMutex guard;
    QMutexLocker lock(&guard);
    if (made.contains(key)) return made.value(key);
    const QString archive = Sql::value(db, u"SELECT current_schema()"_s).toString();
    const QString scratch = u"mizfar_expected_"_s + QUuid::createUuid().toString(QUuid::Id128);
    QStringList out;
    Sql::run(db, u"BEGIN"_s);
    try {
        Sql::run(db, u"SET LOCAL statement_timeout = 0"_s);
        Sql::run(db, u"CREATE SCHEMA "_s + scratch);
        // The steps' tables and functions go into the scratch schema, where they find each
        // other first; the extensions they use are those of the archive's schema.
        Sql::run(db, u"SELECT pg_catalog.set_config('search_path', ?, true)"_s,
            {scratch + u", "_s
                + QString(archive).replace(u'"', u"\"\""_s).prepend(u'"').append(u'"')});
        for (int v = 0; v < version; ++v)
            Migrations::steps().at(v).apply(db);
        for (const QString &statement : ServerRoles::objectStatements(db, roles, scratch))
            Sql::run(db, statement);
        out = describeSchema(db, scratch);
        Sql::run(db, u"ROLLBACK"_s);
    } catch (...) {
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        Sql::releaseFailed();
        throw;
    }
    made.insert(key, out);
    return out;
}

QString mismatch(QSqlDatabase &db)
{
    const QString archive = Sql::value(db, u"SELECT current_schema()"_s).toString();
    // A search path set on the database or the account that names no schema there.
    if (archive.isEmpty())
        return u"لا يعمل البرنامج على قاعدة البيانات هذه على الخادم: مسار البحث فيها (search_path) "
               "لا يسمّي مخططاً موجوداً، فلا يُعرف أين جداول الأرشيف."_s;
    const int version = Migrations::serverVersion(db);
    if (version == Migrations::foreignDatabase || version > Migrations::latest()) return {};

    QStringList foreign;
    QStringList missing;
    QStringList changed;
    // Outside the archive's schema, first.
    const QSet<QString> extensions = programExtensions();
    QSet<QString> present;
    for (const QString &line : describeDatabase(db, archive)) {
        const QString kind = kindOf(line);
        if (kind == u"extension"_s) {
            const QString name = nameOf(line);
            present.insert(name);
            const QString where = line.section(u'\t', 2);
            const bool own = name == u"plpgsql"_s ? where == u"pg_catalog"_s : where == archive;
            if (!extensions.contains(name))
                foreign.append(line);
            else if (!own)
                changed.append(line);
        } else {
            foreign.append(line);
        }
    }
    if (version >= 1)
        for (const QString &name : extensions)
            if (!present.contains(name)) missing.append(u"extension\t"_s + name + u"\t"_s);

    // The expected objects are built only where no event trigger would run inside that.
    const bool eventTriggers = std::any_of(foreign.cbegin(), foreign.cend(),
        [](const QString &line) { return kindOf(line) == u"eventtrigger"_s; });
    if (!eventTriggers) {
        const QStringList have = describeSchema(db, archive);
        const QStringList want = expected(db, version, version >= 1 ? ServerRoles::version(db) : 0);
        // An archive folded by an earlier rule gets this program's folding function as soon
        // as it is opened (before anything is read through it): only its body may differ.
        const bool refolding = version >= 1
            && Sql::value(db, u"SELECT value FROM mizfar_meta WHERE name = 'foldingVersion'"_s)
                    .toString()
                    .toInt()
                != ArabicFolding::version;
        QHash<QString, QString> wanted;
        for (const QString &line : want)
            wanted.insert(keyOf(line), line);
        QSet<QString> seen;
        for (const QString &line : have) {
            const QString key = keyOf(line);
            seen.insert(key);
            const auto it = wanted.constFind(key);
            if (it == wanted.constEnd())
                foreign.append(line);
            else if (*it != line && !(refolding && key == u"function\tfold(text)"_s))
                changed.append(line);
        }
        for (const QString &line : want)
            if (!seen.contains(keyOf(line))) missing.append(line);
    }
    if (foreign.isEmpty() && changed.isEmpty() && missing.isEmpty()) return {};
    qWarning().noquote() << "the server's database holds what the program did not make:"
                         << (foreign + changed + missing).join(u"; "_s);
    QStringList parts;
    if (!foreign.isEmpty()) parts.append(u"فيها ما لم يصنعه هذا البرنامج: "_s + listed(foreign));
    if (!changed.isEmpty()) parts.append(u"غُيّر فيها ما صنعه: "_s + listed(changed));
    if (!missing.isEmpty()) parts.append(u"ينقصها مما يصنعه: "_s + listed(missing));
    return u"لا يعمل البرنامج على قاعدة البيانات هذه على الخادم: "_s + parts.join(u"؛ "_s)
        + u". قد يغيّر ذلك السجلات أو ينسخها إلى غير أهلها أو يحذفها دون علم أحد، فلم يُقرأ منها "
          "شيء ولم يُكتب فيها شيء. يزيله مدير الخادم، أو تُستعاد نسخة احتياطية إلى قاعدة بيانات "
          "فارغة."_s;
}

void check(QSqlDatabase &db)
{
    const QString reason = mismatch(db);
    if (!reason.isEmpty())
        throw AppError::of(AppError::Kind::Refused, reason,
            u"the server's database holds objects the program did not make"_s);
}

} // namespace ServerObjects
