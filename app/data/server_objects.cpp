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
// The rights are each grantee's on each object, the object's owner (the database's owner or a
// superuser, who may do anything there anyway) named by nobody, so that the archive and the
// scratch schema built by another of those read alike. (No quote in the SQL's comments: Qt
// reads the placeholders past them.)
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
  WHERE NOT EXISTS (SELECT 1 FROM ext WHERE ext.classid = 'pg_catalog.pg_operator'::regclass AND ext.objid = o.oid)),
acl AS (
  SELECT CASE WHEN r.relkind IN ('v', 'm') THEN 'view' WHEN r.relkind = 'S' THEN 'sequence' ELSE 'table' END AS what,
         r.relname::text AS name, c.relowner AS owner,
         COALESCE(c.relacl, pg_catalog.acldefault(CASE WHEN r.relkind = 'S' THEN 's'::"char" ELSE 'r'::"char" END, c.relowner)) AS items
  FROM rel r JOIN pg_catalog.pg_class c ON c.oid = r.oid WHERE r.relkind <> 'c'
  UNION ALL
  SELECT 'column', r.relname || '.' || a.attname, c.relowner, a.attacl
  FROM rel r JOIN pg_catalog.pg_class c ON c.oid = r.oid
  JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum > 0 AND NOT a.attisdropped AND a.attacl IS NOT NULL
  UNION ALL
  SELECT 'function', p.proname || '(' || pg_catalog.oidvectortypes(p.proargtypes) || ')', p.proowner,
         COALESCE(p.proacl, pg_catalog.acldefault('f', p.proowner))
  FROM pg_catalog.pg_proc p JOIN s ON p.pronamespace = s.ns
  WHERE NOT EXISTS (SELECT 1 FROM ext WHERE ext.classid = 'pg_catalog.pg_proc'::regclass AND ext.objid = p.oid)),
grants AS (
  SELECT a.what, a.name,
         CASE WHEN x.grantee = 0 THEN 'PUBLIC'
              WHEN x.grantee = a.owner AND (o.rolsuper OR a.owner = (SELECT datdba FROM pg_catalog.pg_database
                                                                      WHERE datname = pg_catalog.current_database())) THEN ''
              ELSE COALESCE(g.rolname::text, x.grantee::text) END AS grantee,
         x.privilege_type || CASE WHEN x.is_grantable THEN '+' ELSE '' END AS privilege
  FROM acl a CROSS JOIN LATERAL pg_catalog.aclexplode(a.items) x
  LEFT JOIN pg_catalog.pg_roles g ON g.oid = x.grantee LEFT JOIN pg_catalog.pg_roles o ON o.oid = a.owner)
SELECT kind, name, replace(replace(def, pg_catalog.quote_ident(nspname) || '.', ''), nspname || '.', '')
FROM lines
UNION ALL
SELECT 'grant', what || ':' || name || ':' || grantee, string_agg(privilege, ',' ORDER BY privilege)
FROM grants GROUP BY what, name, grantee
ORDER BY 1, 2
)"_s;

// The rights on the archive's schema, its owner named by nobody; and the rights given in
// advance on what a role makes later (the program gives none), those that give nothing beyond
// what PostgreSQL gives anyway (a role's own, everyone's on functions and types) left out.
const QString databaseObjects = uR"(
WITH a AS (SELECT CAST(? AS text) AS name),
d AS (SELECT datdba FROM pg_catalog.pg_database WHERE datname = pg_catalog.current_database())
SELECT 'schema', nspname::text, '' FROM pg_catalog.pg_namespace, a
WHERE nspname <> a.name AND nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')
  AND nspname NOT LIKE 'pg!_temp!_%' ESCAPE '!' AND nspname NOT LIKE 'pg!_toast!_temp!_%' ESCAPE '!'
UNION ALL
SELECT 'extension', e.extname::text, n.nspname::text FROM pg_catalog.pg_extension e
JOIN pg_catalog.pg_namespace n ON n.oid = e.extnamespace
UNION ALL
SELECT 'eventtrigger', evtname::text, evtevent::text FROM pg_catalog.pg_event_trigger
UNION ALL
SELECT 'publication', pubname::text, '' FROM pg_catalog.pg_publication
UNION ALL
SELECT 'schemagrant', grantee, string_agg(privilege, ',' ORDER BY privilege) FROM (
  SELECT CASE WHEN x.grantee = 0 THEN 'PUBLIC'
              WHEN x.grantee = n.nspowner AND (o.rolsuper OR o.rolname = 'pg_database_owner' OR n.nspowner = d.datdba) THEN ''
              ELSE COALESCE(g.rolname::text, x.grantee::text) END AS grantee,
         x.privilege_type || CASE WHEN x.is_grantable THEN '+' ELSE '' END AS privilege
  FROM pg_catalog.pg_namespace n JOIN a ON n.nspname = a.name CROSS JOIN d
  CROSS JOIN LATERAL pg_catalog.aclexplode(COALESCE(n.nspacl, pg_catalog.acldefault('n', n.nspowner))) x
  LEFT JOIN pg_catalog.pg_roles g ON g.oid = x.grantee LEFT JOIN pg_catalog.pg_roles o ON o.oid = n.nspowner) r
GROUP BY grantee
UNION ALL
SELECT 'defaultgrant', COALESCE(r.rolname::text, da.defaclrole::text) || ':' || COALESCE(n.nspname::text, ''),
       da.defaclobjtype::text || ' ' || da.defaclacl::text
FROM pg_catalog.pg_default_acl da LEFT JOIN pg_catalog.pg_roles r ON r.oid = da.defaclrole
LEFT JOIN pg_catalog.pg_namespace n ON n.oid = da.defaclnamespace
WHERE EXISTS (SELECT 1 FROM pg_catalog.aclexplode(da.defaclacl) x
              WHERE x.grantee <> da.defaclrole AND NOT (x.grantee = 0 AND da.defaclobjtype IN ('f', 'T')))
ORDER BY 1, 2
)"_s;

// Every member of the extensions `?` (an array of names), wherever it is, with what its
// function is made of: a member added to an extension, or one replaced, is not the extension's.
const QString extensionMembers = uR"(
SELECT e.extname::text, d.classid::regclass::text,
       o.type || ':' || CASE WHEN left(o.description, length(o.type) + 1) = o.type || ' '
                             THEN substr(o.description, length(o.type) + 2) ELSE o.description END,
       COALESCE((SELECT p.prokind::text || ' ' || l.lanname::text || ' ' || COALESCE(p.probin, '') || ' '
                        || p.prosecdef::text || ' ' || (p.prosrc = p.proname::text)::text || ' '
                        || (p.proowner = e.extowner OR COALESCE((SELECT r.rolsuper FROM pg_catalog.pg_roles r WHERE r.oid = p.proowner), false))::text || ' ' || COALESCE(p.proconfig::text, '')
                 FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_language l ON l.oid = p.prolang
                 WHERE d.classid = 'pg_catalog.pg_proc'::regclass AND p.oid = d.objid), '')
FROM pg_catalog.pg_depend d
JOIN pg_catalog.pg_extension e ON d.refclassid = 'pg_catalog.pg_extension'::regclass AND d.refobjid = e.oid
CROSS JOIN LATERAL (SELECT (pg_catalog.pg_identify_object(d.classid, d.objid, 0)).type,
                           pg_catalog.pg_describe_object(d.classid, d.objid, 0) AS description) o
WHERE d.deptype = 'e' AND e.extname = ANY (pg_catalog.string_to_array(CAST(? AS text), ','))
ORDER BY 1, 2, 3
)"_s;

// Who belongs to the archive's four group roles (`?`, joined by ","), and what those roles
// belong to or may do: a group's members are the program's logins of this database
// ("<database>_mizfar_user_<number>") alone, each in one group, nobody rides on a login, and
// the groups themselves belong to no other role and have no right beyond their tables'.
const QString memberships = uR"(
WITH g AS (SELECT oid, rolname FROM pg_catalog.pg_roles WHERE rolname = ANY (pg_catalog.string_to_array(CAST(? AS text), ','))),
p AS (SELECT pg_catalog.current_database() || '_mizfar_user_' AS prefix),
l AS (SELECT r.oid, r.rolname FROM pg_catalog.pg_roles r, p
      WHERE left(r.rolname, length(p.prefix)) = p.prefix AND substr(r.rolname, length(p.prefix) + 1) ~ '^[0-9]+$')
SELECT 'member', o.rolname::text || ':' || m.rolname::text, '' FROM pg_catalog.pg_auth_members x
JOIN pg_catalog.pg_roles o ON o.oid = x.roleid JOIN pg_catalog.pg_roles m ON m.oid = x.member
WHERE (x.roleid IN (SELECT oid FROM g) AND x.member NOT IN (SELECT oid FROM l))
   OR x.member IN (SELECT oid FROM g) OR x.roleid IN (SELECT oid FROM l)
   OR (x.roleid IN (SELECT oid FROM g)
       AND (SELECT COUNT(*) FROM pg_catalog.pg_auth_members y WHERE y.member = x.member AND y.roleid IN (SELECT oid FROM g)) > 1)
UNION ALL
SELECT 'roleattr', rolname::text, 'super=' || rolsuper || ' createrole=' || rolcreaterole || ' createdb='
       || rolcreatedb || ' replication=' || rolreplication || ' bypassrls=' || rolbypassrls || ' login=' || rolcanlogin
FROM pg_catalog.pg_roles WHERE oid IN (SELECT oid FROM g)
  AND (rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls OR rolcanlogin)
ORDER BY 1, 2
)"_s;

// Who rides on the database's owner: a role that is a member of it has every right of the
// archive, its passwords' hashes and its audit log included. Superusers have them anyway.
const QString ownerMembers = uR"(
SELECT 'member', o.rolname::text || ':' || m.rolname::text, '' FROM pg_catalog.pg_auth_members x
JOIN pg_catalog.pg_roles o ON o.oid = x.roleid JOIN pg_catalog.pg_roles m ON m.oid = x.member
WHERE x.roleid = (SELECT datdba FROM pg_catalog.pg_database WHERE datname = pg_catalog.current_database())
  AND NOT m.rolsuper AND CAST(? AS text) IS NOT NULL
ORDER BY 2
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

// The members of the extensions `names` that are not what an extension makes: a function of
// its own is written in C in the extension's own library ("$libdir/<name>") under its own name,
// is owned by the extension's owner, runs as its caller and sets nothing; the other members are the
// types, operators, their classes and families and the languages and casts extensions make. A
// function added to the extension, or one of its own replaced by another (in SQL, in another
// library, running as its owner), and a table, a view or a trigger's function hidden in it, are
// not.
QStringList foreignMembers(QSqlDatabase &db, const QStringList &names)
{
    static const QSet<QString> kinds = {u"pg_proc"_s, u"pg_type"_s, u"pg_operator"_s,
        u"pg_opclass"_s, u"pg_opfamily"_s, u"pg_language"_s, u"pg_cast"_s};
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(extensionMembers)) throw AppError::sql(q.lastError(), Engine::Server);
    q.addBindValue(names.join(u','));
    if (!q.exec()) throw AppError::sql(q.lastError(), Engine::Server);
    QStringList out;
    while (q.next()) {
        const QString extension = q.value(0).toString();
        const QString kind = q.value(1).toString();
        const QStringList made = q.value(3).toString().split(u' ');
        bool own = kinds.contains(kind);
        if (kind == u"pg_proc"_s) {
            // Aggregates are made of other functions, which are members too and checked.
            const bool aggregate = made.value(0) == u"a"_s;
            // A C function of the extension is the library's symbol of its own name, owned by
            // the extension's owner or a superuser (a trusted extension's script runs as one):
            // one pointed at another symbol, or given to another owner (who may replace it
            // later), is not the extension's any more.
            own = made.value(3) == u"false"_s && made.value(5) == u"true"_s
                && made.value(6).isEmpty()
                && (aggregate
                    || (made.value(1) == u"c"_s && made.value(2) == u"$libdir/"_s + extension
                        && made.value(4) == u"true"_s));
        }
        if (!own)
            out.append(u"extmember\t"_s + extension + u':' + q.value(2).toString() + u'\t'
                + q.value(3).toString());
    }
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

// A grantee as the reason names it: the owner is named by nobody in the descriptions.
QString whom(const QString &grantee)
{
    if (grantee.isEmpty()) return u"مالكه"_s;
    if (grantee == u"PUBLIC"_s) return u"الجميع (PUBLIC)"_s;
    return u"«%1»"_s.arg(grantee);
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
    if (kind == u"grant"_s) {
        // "what:name:grantee"; the name of a function may hold no colon, a role's may.
        const QString what = name.section(u':', 0, 0);
        const QString object = name.section(u':', 1, 1);
        const QString grantee = name.section(u':', 2);
        return u"صلاحيات %1 على %2"_s.arg(whom(grantee), named(what + u'\t' + object));
    }
    if (kind == u"schemagrant"_s) return u"صلاحيات %1 على مخطط الأرشيف"_s.arg(whom(name));
    if (kind == u"defaultgrant"_s) {
        const QString role = name.section(u':', 0, 0);
        const QString schema = name.section(u':', 1);
        return u"الصلاحيات المعطاة سلفاً على ما ينشئه «%1»%2"_s.arg(
            role, schema.isEmpty() ? QString() : u" في المخطط «%1»"_s.arg(schema));
    }
    if (kind == u"member"_s)
        return u"عضوية «%1» في الدور «%2»"_s.arg(name.section(u':', 1), name.section(u':', 0, 0));
    if (kind == u"roleattr"_s) return u"خصائص الدور «%1»"_s.arg(name);
    if (kind == u"extmember"_s) {
        // "extension:type:identity", the type in PostgreSQL's words ("function", "table").
        const QString type = name.section(u':', 1, 1);
        const QString word = words.value(type, type);
        return u"%1 «%2» في الامتداد «%3»"_s.arg(
            word, name.section(u':', 2), name.section(u':', 0, 0));
    }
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
        = {u"eventtrigger"_s, u"schema"_s, u"extension"_s, u"extmember"_s, u"publication"_s,
            u"member"_s, u"roleattr"_s, u"schemagrant"_s, u"defaultgrant"_s, u"table"_s, u"view"_s,
            u"function"_s, u"trigger"_s, u"rule"_s, u"policy"_s, u"grant"_s, u"type"_s,
            u"operator"_s, u"sequence"_s, u"index"_s, u"constraint"_s, u"column"_s};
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

QString describedFor(QSqlDatabase &db)
{
    // The second form holds the rights on each object.
    return Sql::value(db, u"SHOW server_version_num"_s).toString() + u"/2"_s;
}

QStringList expected(QSqlDatabase &db, int version, int roles)
{
    if (version < 1 || version > Migrations::latest()) return {};
    // The server's words for a definition change with its version, not from one connection
    // to the next.
    const QString server = describedFor(db);
    QString key = server + u'/' + QString::number(version) + u'/' + QString::number(roles);
    // The set-up's rights name the database's own group roles.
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
        for (const QString &statement : ServerRoles::grantStatements(db, roles, scratch))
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
    const int roles = version >= 1 ? ServerRoles::version(db) : 0;
    const QString database = Sql::value(db, u"SELECT current_database()"_s).toString();
    QStringList groups;
    for (const QString &role : {u"admin"_s, u"hr"_s, u"correspondence"_s, u"viewer"_s})
        groups.append(ServerRoles::groupRole(database, role));
    // Outside the archive's schema, first.
    const QSet<QString> extensions = programExtensions();
    QSet<QString> present;
    for (const QString &line : describeDatabase(db, archive)) {
        const QString kind = kindOf(line);
        if (kind == u"schemagrant"_s) {
            // Before the set-up, what PostgreSQL gives everyone (the names in the schema); after
            // it, the same to the program's groups alone.
            const QString grantee = nameOf(line);
            const bool usage = line.section(u'\t', 2) == u"USAGE"_s;
            const bool own = grantee.isEmpty()
                || (usage && (roles >= 1 ? groups.contains(grantee) : grantee == u"PUBLIC"_s));
            if (!own) foreign.append(line);
        } else if (kind == u"extension"_s) {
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
    foreign += foreignMembers(db, QStringList(extensions.cbegin(), extensions.cend()));
    if (roles >= 1) foreign += lines(db, memberships, groups.join(u','));
    foreign += lines(db, ownerMembers, u"owner"_s);

    // The expected objects are built only where no event trigger would run inside that.
    const bool eventTriggers = std::any_of(foreign.cbegin(), foreign.cend(),
        [](const QString &line) { return kindOf(line) == u"eventtrigger"_s; });
    if (!eventTriggers) {
        const QStringList have = describeSchema(db, archive);
        const QStringList want = expected(db, version, roles);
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
