#include "server_roles.h"

#include "app_error.h"
#include "dialect.h"
#include "migrations.h"
#include "schema.h"
#include "search_index.h"
#include "server_objects.h"
#include "server_schema.h"
#include "sql.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlQuery>
#include <array>
#include <libpq-fe.h>

using namespace Qt::StringLiterals;

namespace {

enum class Access { None, Read, Write };

// In the order of `roles`.
const std::array<QString, 4> roles = {u"admin"_s, u"hr"_s, u"correspondence"_s, u"viewer"_s};
using Rights = std::array<Access, 4>;

constexpr Access N = Access::None;
constexpr Access R = Access::Read;
constexpr Access W = Access::Write;

// What each role's pages do with a table: the administrator everything, the personnel clerk
// the employees and their documents, the correspondence clerk the registers and the
// documents, the viewer reading only; every role reads what the dashboard, the search and the
// reports show. The accounts are read only by the administrator (the others through their own
// account's function), and the audit log has its own rule.
Rights rightsOf(Table table)
{
    switch (table) {
    case Table::Users:
        return {W, N, N, N};
    case Table::Employees:
        return {W, W, R, R};
    case Table::IncomingBooks:
    case Table::OutgoingBooks:
    case Table::ReplyDeadlines:
    case Table::ReplyLinks:
        return {W, R, W, R};
    case Table::Documents:
    case Table::DocumentExpiry:
    case Table::FilePrints:
    case Table::AttachmentVersions:
    case Table::AttachmentTexts:
        return {W, W, W, R};
    case Table::Settings:
        return {W, R, R, R};
    case Table::AuditLog:
        return {N, N, N, N};
    }
    return {N, N, N, N};
}

// Every table of the archive on the server, with the rights of each role.
QHash<QString, Rights> allRights()
{
    QHash<QString, Rights> out;
    for (Table table : Schema::tables) {
        out.insert(Schema::tableName(table), rightsOf(table));
        if (!SearchIndex::columns(table).isEmpty())
            out.insert(ServerSchema::foldedTable(table), rightsOf(table));
    }
    // The attachments' contents follow the attachments.
    out.insert(u"file_contents"_s, rightsOf(Table::AttachmentVersions));
    out.insert(u"file_chunks"_s, rightsOf(Table::AttachmentVersions));
    // The archive's version, which every PC compares with its own.
    out.insert(ServerSchema::metaTable(), {R, R, R, R});
    out.insert(u"mizfar_expected"_s, {R, R, R, R});
    // The audit log's links, read by those who read the log.
    out.insert(u"audit_chain"_s, {R, N, N, N});
    out.insert(u"audit_chain_head"_s, {R, N, N, N});
    return out;
}

// The records the program audits, each with the word its audit log names it by.
const QList<std::pair<Table, QString>> &audited()
{
    static const QList<std::pair<Table, QString>> tables = {
        {Table::Users, u"المستخدمون"_s},
        {Table::Employees, u"الموظفون"_s},
        {Table::IncomingBooks, u"الوارد"_s},
        {Table::OutgoingBooks, u"الصادر"_s},
        {Table::Documents, u"الوثائق"_s},
    };
    return tables;
}

// The link of the audit record `record` (a row variable of a function that declares `n bigint`
// and `h text`) after the last one: the head's row, locked until the commit, keeps them in one
// line whatever the transactions. `s` is the schema's prefix ("public.").
QString linkStatement(const QString &s, const QString &record)
{
    return u"INSERT INTO %1audit_chain_head AS head (one, seq, hash) VALUES (true, 1, "
           "%1mizfar_audit_link(NULL, %2)) ON CONFLICT (one) DO UPDATE SET seq = head.seq + 1, "
           "hash = %1mizfar_audit_link(head.hash, %2) RETURNING head.seq, head.hash INTO n, h; "
           "INSERT INTO %1audit_chain (seq, \"auditId\", hash) VALUES (n, %2.id, h);"_s.arg(
               s, record);
}

// The incoming letters a viewer sees: those not marked confidential ("سري", "سري وعاجل").
QString viewerSees()
{
    return u"(priority IS NULL OR priority NOT IN ('سري', 'سري وعاجل'))"_s;
}

QString quoted(const QString &identifier)
{
    return u'"' + QString(identifier).replace(u'"', u"\"\""_s) + u'"';
}

// PostgreSQL keeps 63 bytes of a name and cuts the rest without a word: two archives whose
// long names begin alike would share their roles.
void checkLength(const QString &role)
{
    if (role.toUtf8().size() > 63)
        throw AppError::of(AppError::Kind::Refused,
            u"اسم قاعدة البيانات على الخادم أطول مما تحتمله أسماء الأدوار فيه؛ اختر للأرشيف قاعدة "
            "باسم أقصر."_s,
            u"role name longer than 63 bytes: "_s + role);
}

} // namespace

namespace ServerRoles {

QString groupRole(const QString &database, const QString &role)
{
    return database + u"_mizfar_"_s + role;
}

QString loginRole(const QString &database, qint64 accountId)
{
    return database + u"_mizfar_user_"_s + QString::number(accountId);
}

int version(QSqlDatabase &db)
{
    if (!Sql::value(db, u"SELECT to_regclass('mizfar_meta') IS NOT NULL"_s).toBool()) return 0;
    return Sql::value(db, u"SELECT value FROM mizfar_meta WHERE name = 'roles'"_s).toInt();
}

QStringList objectStatements(QSqlDatabase &db, int version, const QString &schema)
{
    if (version < 1) return {};
    // Named as the server names it, so that the object check reads the definitions alike in
    // any schema.
    const QString s
        = Sql::value(db, u"SELECT pg_catalog.quote_ident(?)"_s, {schema}).toString() + u'.';
    // A clerk reads the one account the server knows them by, and no other's: the name and
    // password hash of the administrator stay out of reach of whoever holds a viewer's login.
    QStringList out = {
        u"CREATE FUNCTION mizfar_own_account() RETURNS SETOF %1users LANGUAGE sql STABLE "
        "SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$ SELECT * FROM %1users "
        "WHERE pg_catalog.current_database() || '_mizfar_user_' || id = session_user::text "
        "$f$"_s.arg(s),
        // The administrator's page keeps the clerks' logins through this alone: the rights of
        // the owner to make roles are used for the archive's own logins only, and what a login
        // may do is read from its account's row, not from what the caller says.
        u"CREATE FUNCTION mizfar_account_login(account bigint, verifier text) RETURNS void "
        "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$\n"
        "DECLARE\n"
        "  login text := current_database() || '_mizfar_user_' || account;\n"
        "  wanted text;\n"
        "  active boolean;\n"
        "  r text;\n"
        "  grp text;\n"
        "  member boolean;\n"
        "BEGIN\n"
        "  SELECT u.role, u.active = 1 INTO wanted, active FROM %1users u WHERE u.id = account;\n"
        "  IF NOT FOUND THEN\n"
        "    active := false;\n"
        "  END IF;\n"
        // A login switched off keeps its open connections, but no longer its group: their
        // next statement is refused.
        "  IF NOT active THEN\n"
        "    wanted := NULL;\n"
        "  END IF;\n"
        "  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = login) THEN\n"
        "    IF NOT active THEN RETURN; END IF;\n"
        "    EXECUTE format('CREATE ROLE %I NOLOGIN', login);\n"
        "  END IF;\n"
        "  FOREACH r IN ARRAY ARRAY['admin', 'hr', 'correspondence', 'viewer'] LOOP\n"
        "    grp := current_database() || '_mizfar_' || r;\n"
        "    member := EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = "
        "m.roleid JOIN pg_roles l ON l.oid = m.member WHERE g.rolname = grp AND l.rolname = "
        "login);\n"
        "    IF (r = wanted) IS TRUE AND NOT member THEN\n"
        "      EXECUTE format('GRANT %I TO %I', grp, login);\n"
        "    ELSIF (r = wanted) IS NOT TRUE AND member THEN\n"
        "      EXECUTE format('REVOKE %I FROM %I', grp, login);\n"
        "    END IF;\n"
        "  END LOOP;\n"
        "  IF verifier IS NOT NULL THEN\n"
        "    IF verifier NOT LIKE 'SCRAM-SHA-256$%' THEN\n"
        "      RAISE EXCEPTION 'a login password is taken as its SCRAM verifier only';\n"
        "    END IF;\n"
        "    EXECUTE format('ALTER ROLE %I PASSWORD %L', login, verifier);\n"
        "  END IF;\n"
        "  EXECUTE format('ALTER ROLE %I %s', login, CASE WHEN active THEN 'LOGIN' ELSE "
        "'NOLOGIN' END);\n"
        "END\n"
        "$f$"_s.arg(s),
    };
    // What the object check of a clerk's login compares the archive with.
    out.append(u"CREATE TABLE IF NOT EXISTS mizfar_expected (server TEXT COLLATE \"C\" NOT NULL, "
               "version INTEGER NOT NULL, roles INTEGER NOT NULL, description TEXT NOT NULL, "
               "PRIMARY KEY (server, version, roles))"_s);
    // The audit record is the server's: whoever writes it, its user is the login that wrote
    // it and its time the server's; the program's words for what was done are kept.
    out.append(u"CREATE FUNCTION mizfar_audit_stamp() RETURNS trigger LANGUAGE plpgsql "
               "SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$\n"
               "DECLARE\n"
               "  prefix text := current_database() || '_mizfar_user_';\n"
               "  account bigint;\n"
               "  who text;\n"
               "BEGIN\n"
               "  IF left(session_user::text, length(prefix)) = prefix THEN\n"
               "    account := substr(session_user::text, length(prefix) + 1)::bigint;\n"
               "    SELECT u.\"fullName\" INTO who FROM %1users u WHERE u.id = account;\n"
               "    NEW.\"userId\" := account;\n"
               "    NEW.\"userName\" := COALESCE(who, session_user::text);\n"
               "  END IF;\n"
               "  NEW.\"createdAt\" := to_char(now(), 'YYYY-MM-DD\"T\"HH24:MI:SS.US');\n"
               "  PERFORM set_config('mizfar.audit_row', NEW.id::text, true);\n"
               "  RETURN NEW;\n"
               "END\n"
               "$f$"_s.arg(s));
    out.append(u"CREATE TRIGGER audit_log_stamp BEFORE INSERT ON audit_log FOR EACH ROW "
               "EXECUTE FUNCTION mizfar_audit_stamp()"_s);
    // Nobody rewrites the log, the owner's account included (its triggers switched off are
    // seen by the object check).
    out.append(u"CREATE FUNCTION mizfar_audit_kept() RETURNS trigger LANGUAGE plpgsql AS $f$ "
               "BEGIN RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = "
               "'%1'; END $f$"_s.arg(auditKeptText()));
    out.append(u"CREATE TRIGGER audit_log_kept BEFORE UPDATE OR DELETE ON audit_log FOR EACH ROW "
               "EXECUTE FUNCTION mizfar_audit_kept()"_s);
    out.append(u"CREATE TRIGGER audit_log_kept_whole BEFORE TRUNCATE ON audit_log FOR EACH "
               "STATEMENT EXECUTE FUNCTION mizfar_audit_kept()"_s);
    // At the commit of a change of a record: a change that wrote its audit record (the
    // program's) has it, one that did not (another program's) gets one per row.
    out.append(u"CREATE FUNCTION mizfar_audit_change() RETURNS trigger LANGUAGE plpgsql "
               "SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$\n"
               "DECLARE\n"
               "  kept text := current_setting('mizfar.audit_row', true);\n"
               "BEGIN\n"
               "  IF kept ~ '^[0-9]+$' AND EXISTS (SELECT 1 FROM %1audit_log a WHERE a.id = "
               "kept::bigint AND a.xmin::text::bigint = txid_current() % 4294967296) THEN\n"
               "    RETURN NULL;\n"
               "  END IF;\n"
               "  INSERT INTO %1audit_log (\"userName\", action, entity, \"entityId\", details, "
               "\"createdAt\") VALUES (session_user::text, CASE TG_OP WHEN 'INSERT' THEN 'إضافة' "
               "WHEN 'UPDATE' THEN 'تعديل' ELSE 'حذف' END, TG_ARGV[0], CASE WHEN TG_OP = "
               "'DELETE' THEN OLD.id ELSE NEW.id END, 'تغيير من خارج البرنامج', '');\n"
               "  PERFORM set_config('mizfar.audit_row', COALESCE(kept, ''), true);\n"
               "  RETURN NULL;\n"
               "END\n"
               "$f$"_s.arg(s));
    for (const auto &[table, entity] : audited())
        out.append(u"CREATE CONSTRAINT TRIGGER %1_audited AFTER INSERT OR UPDATE OR DELETE ON %1 "
                   "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                   "mizfar_audit_change('%2')"_s.arg(Schema::tableName(table), entity));
    if (version < 2) return out;
    // Each audit record linked to the one written before it: the hash of the previous link and
    // of the record as the server stamped it. The links are written by the server alone, in the
    // record's transaction, one after the other (the head's row is locked until the commit).
    out.append(u"CREATE TABLE IF NOT EXISTS audit_chain (seq BIGINT PRIMARY KEY, \"auditId\" "
               "BIGINT NOT NULL UNIQUE, hash TEXT COLLATE \"C\" NOT NULL)"_s);
    out.append(u"CREATE TABLE IF NOT EXISTS audit_chain_head (one BOOLEAN PRIMARY KEY CHECK (one), "
               "seq BIGINT NOT NULL, hash TEXT COLLATE \"C\" NOT NULL)"_s);
    out.append(u"CREATE FUNCTION mizfar_audit_link(previous text, a %1audit_log) RETURNS text "
               "LANGUAGE sql STABLE AS $f$ SELECT pg_catalog.encode(pg_catalog.sha256("
               "pg_catalog.convert_to(COALESCE(previous, '') || pg_catalog.jsonb_build_array(a.id, "
               "a.\"userId\", a.\"userName\", a.action, a.entity, a.\"entityId\", a.details, "
               "a.\"createdAt\")::text, 'UTF8')), 'hex') $f$"_s.arg(s));
    // A trigger function, which no login can call to add links of its own.
    out.append(u"CREATE FUNCTION mizfar_audit_chain() RETURNS trigger LANGUAGE plpgsql SECURITY "
               "DEFINER SET search_path = pg_catalog, pg_temp AS $f$\n"
               "DECLARE\n"
               "  n bigint;\n"
               "  h text;\n"
               "BEGIN\n"
               "  %1\n"
               "  RETURN NULL;\n"
               "END\n"
               "$f$"_s.arg(linkStatement(s, u"NEW"_s)));
    out.append(u"CREATE TRIGGER audit_log_chain AFTER INSERT ON audit_log FOR EACH ROW EXECUTE "
               "FUNCTION mizfar_audit_chain()"_s);
    if (version < 3) return out;
    // Rows only for those who may see them. The program's roles limit the viewer's pages, not
    // the records on them; what a role may not see of a register is said here, by the server,
    // whatever program reads it: the viewer does not see the incoming letters marked
    // confidential, nor find them through their folded text. The other roles see every row, as
    // their table rights allow, by a policy of no condition: the search's trigram indexes stay
    // theirs (a condition, even one true for them, would be read before the search's own).
    const QString database = Sql::value(db, u"SELECT current_database()"_s).toString();
    const QString viewer = quoted(groupRole(database, roles.at(3)));
    QStringList others;
    for (std::size_t r = 0; r < 3; ++r)
        others.append(quoted(groupRole(database, roles.at(r))));
    const QString letters = Schema::tableName(Table::IncomingBooks);
    const QString folded = ServerSchema::foldedTable(Table::IncomingBooks);
    for (const QString &table : {letters, folded}) {
        out.append(u"ALTER TABLE %1 ENABLE ROW LEVEL SECURITY"_s.arg(table));
        out.append(u"CREATE POLICY mizfar_rows ON %1 TO %2 USING (true) WITH CHECK (true)"_s.arg(
            table, others.join(u", "_s)));
    }
    out.append(u"CREATE POLICY mizfar_viewer_rows ON %1 FOR SELECT TO %2 USING %3"_s.arg(
        letters, viewer, viewerSees()));
    out.append(u"CREATE POLICY mizfar_viewer_rows ON %1 FOR SELECT TO %2 USING (EXISTS (SELECT 1 "
               "FROM %3 b WHERE b.id = %1.id))"_s.arg(folded, viewer, letters));
    return out;
}

QStringList grantStatements(QSqlDatabase &db, int version, const QString &schema)
{
    if (version < 1) return {};
    const QString database = Sql::value(db, u"SELECT current_database()"_s).toString();
    const QString s = quoted(schema);
    QStringList groups;
    for (const QString &role : roles)
        groups.append(quoted(groupRole(database, role)));
    const QString all = groups.join(u", "_s);
    const QString admin = quoted(groupRole(database, roles.at(0)));
    QStringList out = {
        u"REVOKE ALL ON ALL TABLES IN SCHEMA %1 FROM PUBLIC"_s.arg(s),
        u"REVOKE ALL ON ALL TABLES IN SCHEMA %1 FROM %2"_s.arg(s, all),
        u"REVOKE ALL ON ALL SEQUENCES IN SCHEMA %1 FROM PUBLIC"_s.arg(s),
        u"GRANT USAGE ON ALL SEQUENCES IN SCHEMA %1 TO %2"_s.arg(s, all),
    };
    const QHash<QString, Rights> rights = allRights();
    const Rows tables = Sql::select(db,
        u"SELECT c.relname AS name FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
        "ON n.oid = c.relnamespace WHERE n.nspname = ? AND c.relkind IN ('r', 'p') ORDER BY 1"_s,
        {schema});
    for (const Row &row : tables) {
        const QString table = row.text(u"name"_s);
        const auto found = rights.constFind(table);
        // A table of a later step that this list does not know gets no right at all, rather
        // than one nobody decided.
        if (found == rights.constEnd()) {
            qWarning().noquote() << "no role is given rights on the table" << table;
            continue;
        }
        for (std::size_t r = 0; r < roles.size(); ++r) {
            const Access access = found->at(r);
            if (access == Access::None) continue;
            out.append(u"GRANT %1 ON %2.%3 TO %4"_s.arg(
                access == Access::Write ? u"SELECT, INSERT, UPDATE, DELETE"_s : u"SELECT"_s, s,
                quoted(table), quoted(groupRole(database, roles.at(r)))));
        }
    }
    // Everyone writes the audit record of what they do (its number is read back with the
    // change); only the administrator reads the log, and nobody changes or removes it.
    const QString audit = s + u'.' + quoted(Schema::tableName(Table::AuditLog));
    out.append(u"GRANT INSERT, SELECT (id) ON %1 TO %2"_s.arg(audit, all));
    out.append(u"GRANT SELECT ON %1 TO %2"_s.arg(audit, admin));
    out.append(u"REVOKE ALL ON FUNCTION %1.mizfar_own_account() FROM PUBLIC"_s.arg(s));
    out.append(u"GRANT EXECUTE ON FUNCTION %1.mizfar_own_account() TO %2"_s.arg(s, all));
    const QString keeper = s + u".mizfar_account_login(bigint, text)"_s;
    out.append(u"REVOKE ALL ON FUNCTION %1 FROM PUBLIC"_s.arg(keeper));
    out.append(u"GRANT EXECUTE ON FUNCTION %1 TO %2"_s.arg(keeper, admin));
    return out;
}

void setUp(QSqlDatabase &db, const std::function<void(const QString &)> &step)
{
    const auto say = [&step](const QString &text) {
        if (step) step(text);
    };
    say(u"يتحقق من أرشيف الخادم ويحدّثه إلى هذا الإصدار…"_s);
    Migrations::run(db, QString());
    ServerObjects::check(db);
    const QString database = Sql::value(db, u"SELECT current_database()"_s).toString();
    const QString schema = Sql::value(db, u"SELECT current_schema()"_s).toString();
    for (const QString &role : roles)
        checkLength(groupRole(database, role));
    say(u"يعطي كل دور من أدوار البرنامج صلاحياته على الخادم…"_s);

    Sql::run(db, u"BEGIN"_s);
    try {
        // What is already as it should be is said by the server in notices nobody reads.
        Sql::run(db, u"SET LOCAL client_min_messages = warning"_s);
        const QString s = quoted(schema);
        QStringList groups;
        for (const QString &role : roles) {
            const QString name = groupRole(database, role);
            groups.append(quoted(name));
            const bool exists
                = Sql::value(
                      db, u"SELECT COUNT(*) FROM pg_catalog.pg_roles WHERE rolname = ?"_s, {name})
                      .toLongLong()
                > 0;
            Sql::run(db,
                (exists ? u"ALTER ROLE %1 "_s : u"CREATE ROLE %1 "_s).arg(quoted(name))
                    + u"NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS"_s);
        }
        const QString all = groups.join(u", "_s);
        // Nothing for anyone else on the server; connecting, and reading the schema's names,
        // for the program's roles only.
        Sql::run(db, u"REVOKE ALL ON DATABASE %1 FROM PUBLIC"_s.arg(quoted(database)));
        Sql::run(db, u"GRANT CONNECT, TEMPORARY ON DATABASE %1 TO %2"_s.arg(quoted(database), all));
        Sql::run(db, u"REVOKE ALL ON SCHEMA %1 FROM PUBLIC"_s.arg(s));
        Sql::run(db, u"REVOKE ALL ON SCHEMA %1 FROM %2"_s.arg(s, all));
        Sql::run(db, u"GRANT USAGE ON SCHEMA %1 TO %2"_s.arg(s, all));

        // Made again from their definitions: a trigger cannot be replaced in place.
        for (const QString &trigger : {u"audit_log_stamp"_s, u"audit_log_kept"_s,
                 u"audit_log_kept_whole"_s, u"audit_log_chain"_s})
            Sql::run(db, u"DROP TRIGGER IF EXISTS %1 ON %2.audit_log"_s.arg(trigger, s));
        for (const auto &[table, entity] : audited())
            Sql::run(db,
                u"DROP TRIGGER IF EXISTS %1_audited ON %2.%1"_s.arg(Schema::tableName(table), s));
        for (const QString &table : {Schema::tableName(Table::IncomingBooks),
                 ServerSchema::foldedTable(Table::IncomingBooks)})
            for (const QString &policy : {u"mizfar_rows"_s, u"mizfar_viewer_rows"_s})
                Sql::run(db, u"DROP POLICY IF EXISTS %1 ON %2.%3"_s.arg(policy, s, table));
        for (const QString &statement : objectStatements(db, latest, schema))
            Sql::run(db,
                QString(statement).replace(u"CREATE FUNCTION"_s, u"CREATE OR REPLACE FUNCTION"_s));
        for (const QString &statement : grantStatements(db, latest, schema))
            Sql::run(db, statement);

        say(u"يربط سجلات العمليات الموجودة بعضها ببعض…"_s);
        // The records written before (by the one shared account, or before this set-up) are
        // linked now, in their order; a record missing from the links after that was written
        // with the links switched off, and is not linked here, but found by the check.
        Sql::run(db,
            u"DO $d$ DECLARE r %1.audit_log; n bigint; h text; BEGIN FOR r IN SELECT * FROM "
            "%1.audit_log l WHERE l.id > COALESCE((SELECT max(c.\"auditId\") FROM %1.audit_chain "
            "c), 0) ORDER BY l.id LOOP %2 END LOOP; END $d$"_s.arg(
                s, linkStatement(s + u'.', u"r"_s)));
        say(u"ينشئ حساب دخول لكل مستخدم في الأرشيف…"_s);
        // The accounts there are get their logins, with no password yet: the program keeps
        // only its own hash of each, which the server cannot use.
        const QString longest = loginRole(
            database, Sql::value(db, u"SELECT COALESCE(MAX(id), 0) FROM users"_s).toLongLong());
        checkLength(longest);
        Sql::run(db, u"SELECT %1.mizfar_account_login(id, NULL) FROM users"_s.arg(s));
        Sql::run(db,
            u"INSERT INTO mizfar_meta (name, value) VALUES ('roles', ?) ON CONFLICT (name) DO "
            "UPDATE SET value = EXCLUDED.value"_s,
            {QString::number(latest)});
        Sql::run(db, u"COMMIT"_s);
    } catch (const AppError &e) {
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        Sql::releaseFailed();
        qWarning().noquote() << "setting the server's roles up failed:" << e.text() << e.detail();
        if (e.kind() == AppError::Kind::Refused) throw;
        throw AppError::of(e.kind(),
            u"تعذر إعداد أدوار الأرشيف على الخادم، وبقي كما كان (يجري الإعداد بحساب مالك قاعدة "
            "البيانات، وله أن ينشئ الأدوار): "_s
                + e.text(),
            e.detail().isEmpty() ? e.text() : e.detail());
    }
    say(u"يصف الأرشيف لتتحقق منه أجهزة الموظفين…"_s);
    // Described after the commit, by a build of its own that it rolls back.
    const QString server = ServerObjects::describedFor(db);
    const QStringList expected = ServerObjects::expected(db, Migrations::latest(), latest);
    Sql::run(db,
        u"INSERT INTO mizfar_expected (server, version, roles, description) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (server, version, roles) DO UPDATE SET description = EXCLUDED.description"_s,
        {server, Migrations::latest(), latest,
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(expected))
                                  .toJson(QJsonDocument::Compact))});
    qInfo().noquote() << "the archive's roles are set up on the server, version" << latest;
}

void refuseOwner(QSqlDatabase &db)
{
    if (version(db) < 1) return;
    const bool owner = Sql::value(db,
        u"SELECT r.rolsuper OR d.datdba = r.oid FROM pg_catalog.pg_roles r, pg_catalog.pg_database "
        "d WHERE r.rolname = session_user AND d.datname = current_database()"_s)
                           .toBool();
    if (!owner) return;
    throw AppError::of(AppError::Kind::Refused,
        u"هذا حساب مالك قاعدة البيانات على الخادم، وهو بعد إعداد الأرشيف لمدير الخادم وحده "
        "(mizfar --set-up-server) ولا يُحفظ على جهاز. يتصل هذا الجهاز بحساب الدخول الذي أنشأه "
        "مدير النظام لموظفه في صفحة المستخدمين. لم يُقرأ شيء ولم يُكتب شيء."_s,
        u"the archive is set up with roles and the connection is its owner's or a superuser's"_s);
}

QStringList keptExpected(QSqlDatabase &db, const QString &server, int version, int roles)
{
    if (!Sql::value(db, u"SELECT to_regclass('mizfar_expected') IS NOT NULL"_s).toBool()) return {};
    const QVariant kept = Sql::value(db,
        u"SELECT description FROM mizfar_expected WHERE server = ? AND version = ? AND roles = ?"_s,
        {server, version, roles});
    QStringList out;
    for (const QJsonValue &line : QJsonDocument::fromJson(kept.toString().toUtf8()).array())
        out.append(line.toString());
    return out;
}

std::optional<AuditLinks> checkAuditLinks(QSqlDatabase &db)
{
    if (!Dialect::isServer(db) || version(db) < 2) return std::nullopt;
    if (!Sql::value(db,
            u"SELECT has_table_privilege('audit_chain', 'SELECT') AND "
            "has_table_privilege('audit_chain_head', 'SELECT') AND "
            "has_table_privilege('audit_log', 'SELECT')"_s)
             .toBool())
        return std::nullopt;
    AuditLinks out;
    out.checked = Sql::value(db, u"SELECT count(*) FROM audit_log"_s).toLongLong();
    // The first link that does not hold: its record removed, or not what was linked (changed,
    // or the record before it removed with its link).
    const Rows broken = Sql::select(db,
        u"SELECT c.\"auditId\" AS id, a.id IS NULL AS gone, a.action, a.entity, "
        "a.\"createdAt\" AS at FROM (SELECT seq, \"auditId\", hash, lag(hash) OVER (ORDER BY "
        "seq) AS previous FROM audit_chain) c LEFT JOIN audit_log a ON a.id = c.\"auditId\" "
        "WHERE a.id IS NULL OR c.hash IS DISTINCT FROM mizfar_audit_link(c.previous, a) ORDER BY "
        "c.seq LIMIT 1"_s);
    for (const Row &row : broken) {
        const qint64 id = row.integer(u"id"_s).value_or(0);
        if (row.value(u"gone"_s).toBool())
            out.broken.append(
                u"حُذف من سجل العمليات على الخادم السجل رقم %1 بعد أن كتبه الخادم."_s.arg(id));
        else
            out.broken.append(
                u"غُيّر سجل العمليات على الخادم بعد كتابته: السجل رقم %1 («%2» في «%3»، %4) لا "
                "يطابق ما كتبه الخادم، أو حُذف السجل الذي قبله."_s.arg(id)
                    .arg(row.text(u"action"_s), row.text(u"entity"_s), row.text(u"at"_s)));
    }
    const QVariant unlinked = Sql::value(db,
        u"SELECT min(a.id) FROM audit_log a WHERE NOT EXISTS (SELECT 1 FROM audit_chain c WHERE "
        "c.\"auditId\" = a.id)"_s);
    if (!unlinked.isNull())
        out.broken.append(u"كُتب في سجل العمليات على الخادم السجل رقم %1 وربطُ السجل موقوف، فليس "
                          "مما كتبه الخادم بطريقه."_s.arg(unlinked.toLongLong()));
    // The last records removed with their links: the head still counts them.
    const Rows head = Sql::select(db,
        u"SELECT h.seq - COALESCE((SELECT max(seq) FROM audit_chain), 0) AS removed, (SELECT "
        "max(\"auditId\") FROM audit_chain) AS last FROM audit_chain_head h"_s);
    for (const Row &row : head) {
        const qint64 removed = row.integer(u"removed"_s).value_or(0);
        if (removed > 0)
            out.broken.append(u"حُذف من آخر سجل العمليات على الخادم %1 من السجلات بعد السجل رقم "
                              "%2."_s.arg(removed)
                                  .arg(row.integer(u"last"_s).value_or(0)));
    }
    if (head.isEmpty() && out.checked > 0
        && Sql::value(db, u"SELECT count(*) FROM audit_chain"_s).toLongLong() > 0)
        out.broken.append(u"حُذف رأس سلسلة سجل العمليات على الخادم، فلا يُعرف ما حُذف من آخره."_s);
    return out;
}

QString auditKeptText()
{
    return u"سجل العمليات لا يُعدَّل ولا يُحذف منه شيء"_s;
}

AppError explained(QSqlDatabase &db, const AppError &error)
{
    const QString state = error.serverState();
    // A right refused; a table, function or schema not found, as a login without its group
    // finds the archive's (the schema is no longer on its search path).
    if (state != u"42501"_s && state != u"42P01"_s && state != u"42883"_s && state != u"3F000"_s)
        return error;
    if (error.detail().contains(auditKeptText()))
        return AppError::of(AppError::Kind::Refused, auditKeptText(), error.detail());
    QString database;
    try {
        database = Sql::value(db, u"SELECT current_database()"_s).toString();
    } catch (const AppError &) {
        Sql::releaseFailed();
        return error;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(u"SELECT r.rolname::text, r.rolcanlogin, EXISTS (SELECT 1 FROM "
                   u"pg_catalog.pg_auth_members m "
                   "JOIN pg_catalog.pg_roles g ON g.oid = m.roleid WHERE m.member = r.oid AND "
                   "g.rolname IN (?, ?, ?, ?)) FROM pg_catalog.pg_roles r WHERE r.rolname = "
                   "session_user"_s))
        return error;
    for (const QString &role : roles)
        q.addBindValue(groupRole(database, role));
    if (!q.exec() || !q.next()) return error;
    const QString login = q.value(0).toString();
    // Only the program's logins are held to a role; the owner's refusals are the program's own.
    if (!login.startsWith(database + u"_mizfar_user_"_s)) return error;
    const bool canLogIn = q.value(1).toBool();
    const bool inGroup = q.value(2).toBool();
    qWarning().noquote() << "the server refused" << login << "(can log in:" << canLogIn
                         << ", in a role's group:" << inGroup << "):" << error.detail();
    if (!canLogIn || !inGroup)
        return AppError::of(AppError::Kind::Refused,
            u"أوقف مدير النظام حساب الدخول هذا على خادم المكتب، فرفض الخادم العملية ولم يُحفظ "
            "شيء. إن كان الإيقاف خطأً فليُعِد مدير النظام تفعيل الحساب في صفحة المستخدمين."_s,
            error.detail());
    if (state != u"42501"_s) return error;
    return AppError::of(AppError::Kind::Refused,
        u"لا يسمح خادم المكتب لدور هذا الحساب بهذه العملية، ولم يُحفظ شيء؛ لعل مدير النظام غيّر "
        "دوره، ويظهر الدور الجديد بعد تسجيل الدخول من جديد."_s,
        error.detail());
}

void keepLogin(QSqlDatabase &db, qint64 accountId, const std::optional<QString> &password)
{
    if (!Dialect::isServer(db) || version(db) < 1) return;
    const QString login
        = loginRole(Sql::value(db, u"SELECT current_database()"_s).toString(), accountId);
    checkLength(login);
    QVariant verifier;
    if (password) {
        // libpq's own rule (SASLprep, salt, iterations) for what the server later checks.
        const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
        if (!handle.isValid()
            || (qstrcmp(handle.typeName(), "PGconn*") != 0
                && qstrcmp(handle.typeName(), "pg_conn*") != 0))
            throw AppError::of(AppError::Kind::Refused,
                u"تعذر تجهيز كلمة المرور لحساب الدخول على الخادم."_s,
                u"no libpq connection under the driver"_s);
        PGconn *connection = *static_cast<PGconn *const *>(handle.data());
        char *made = PQencryptPasswordConn(connection, password->toUtf8().constData(),
            login.toUtf8().constData(), "scram-sha-256");
        if (!made)
            throw AppError::of(AppError::Kind::Refused,
                u"تعذر تجهيز كلمة المرور لحساب الدخول على الخادم."_s,
                QString::fromUtf8(PQerrorMessage(connection)));
        verifier = QString::fromUtf8(made);
        PQfreemem(made);
    }
    Sql::run(db, u"SELECT mizfar_account_login(?, ?)"_s,
        {accountId, verifier.isValid() ? verifier : QVariant(QMetaType(QMetaType::QString))});
}

} // namespace ServerRoles
