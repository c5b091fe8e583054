/*
 * Keeps the tables, columns and constraints of archive.db as data and turns them into SQL for
 * SQLite or for the server. The lookups (`tableName`, `columns`, `hasColumn`, `since`) and both
 * `createStatements` read the one static list behind `definitions()`, reached through the position
 * `indexOf` gives. A `since` number on tables and columns decides which version's statements
 * mention them, so a database is built by running version 1, then 2, 3 and on, in order. Indexes,
 * triggers and the one data update are not in that list: they are written out by hand under the
 * version they belong to.
 */
#include "schema.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// One column as it enters a CREATE TABLE or ALTER TABLE statement. Name and definition are pasted
// in as text without quoting or escaping, so both must already be valid SQL.
struct ColumnDefinition
{
    QString name;
    // Written in SQLite's terms and starting with the type: `definitionFor` recognises INTEGER and
    // TEXT by the first characters alone and passes anything else to the server unchanged.
    QString definition; // type and constraints, as CREATE TABLE takes them
    // Left at 1, the column belongs to its table's first CREATE. A column added to a table that
    // already exists in databases needs the later version here, or upgraded databases would not
    // get it. It also goes last in the list, since ADD COLUMN appends, and if NOT NULL it needs a
    // default for the rows already there.
    int since = 1; // the version that added it: its table's, or a later one's ALTER TABLE
};

// Each table once: its columns in schema order, and any constraints of the table itself. The
// column lists and the CREATE TABLE statements are both made from this.
struct TableDefinition
{
    QString name;
    QList<ColumnDefinition> columns;
    QStringList constraints;
    int since = 1; // the version that created it
};

// The position in this array is the link between a `Table` value and its definition, and nothing
// checks it: two entries swapped would give one table the name and columns of the other. A missing
// entry still compiles and leaves an empty definition at the end. The order is also the order of
// creation, so a table named in a foreign key stands before the one that refers to it, as
// `employees` does before `documents`; PostgreSQL refuses a reference to a table that does not
// exist yet.
const std::array<TableDefinition, Schema::tableCount> &definitions()
{
    // In the order of Schema::tables.
    static const std::array<TableDefinition, Schema::tableCount> tables = {{
        {u"users"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"username"_s, u"TEXT NOT NULL UNIQUE"_s},
                {u"fullName"_s, u"TEXT NOT NULL"_s},
                {u"passwordHash"_s, u"TEXT NOT NULL"_s},
                {u"role"_s, u"TEXT NOT NULL"_s},
                {u"active"_s, u"INTEGER NOT NULL DEFAULT 1"_s},
                {u"createdAt"_s, u"TEXT NOT NULL"_s},
            },
            {}},
        {u"employees"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"fullName"_s, u"TEXT NOT NULL"_s},
                {u"motherName"_s, u"TEXT"_s},
                {u"gender"_s, u"TEXT"_s},
                {u"birthDate"_s, u"TEXT"_s},
                {u"birthPlace"_s, u"TEXT"_s},
                {u"nationality"_s, u"TEXT"_s},
                {u"maritalStatus"_s, u"TEXT"_s},
                {u"spouseName"_s, u"TEXT"_s},
                {u"nationalCardNo"_s, u"TEXT"_s},
                {u"familyNo"_s, u"TEXT"_s},
                {u"nationalIssueDate"_s, u"TEXT"_s},
                {u"residenceCardNo"_s, u"TEXT"_s},
                {u"formNo"_s, u"TEXT"_s},
                {u"residenceIssueDate"_s, u"TEXT"_s},
                {u"phone"_s, u"TEXT"_s},
                {u"email"_s, u"TEXT"_s},
                {u"governorate"_s, u"TEXT"_s},
                {u"district"_s, u"TEXT"_s},
                {u"subdistrict"_s, u"TEXT"_s},
                {u"fullAddress"_s, u"TEXT"_s},
                {u"photoPath"_s, u"TEXT"_s},
                {u"personalNotes"_s, u"TEXT"_s},
                {u"jobTitle"_s, u"TEXT"_s},
                {u"employeeNo"_s, u"TEXT UNIQUE"_s},
                {u"appointmentDate"_s, u"TEXT"_s},
                {u"adminOrderNo"_s, u"TEXT"_s},
                {u"ministerialOrderNo"_s, u"TEXT"_s},
                {u"ministerialOrderDate"_s, u"TEXT"_s},
                {u"commencementOrderNo"_s, u"TEXT"_s},
                {u"commencementDate"_s, u"TEXT"_s},
                {u"promotionOrderNo"_s, u"TEXT"_s},
                {u"promotionDate"_s, u"TEXT"_s},
                {u"allowanceOrderNo"_s, u"TEXT"_s},
                {u"allowanceDate"_s, u"TEXT"_s},
                {u"advancementOrderNo"_s, u"TEXT"_s},
                {u"advancementDate"_s, u"TEXT"_s},
                {u"grade"_s, u"TEXT"_s},
                {u"stage"_s, u"TEXT"_s},
                {u"department"_s, u"TEXT"_s},
                {u"workplace"_s, u"TEXT"_s},
                {u"employmentStatus"_s, u"TEXT DEFAULT 'على رأس العمل'"_s},
                {u"jobNotes"_s, u"TEXT"_s},
                {u"createdAt"_s, u"TEXT NOT NULL"_s},
                {u"updatedAt"_s, u"TEXT NOT NULL"_s},
            },
            {}},
        {u"incoming_books"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"bookNo"_s, u"TEXT NOT NULL"_s},
                {u"bookDate"_s, u"TEXT"_s},
                {u"receivedDate"_s, u"TEXT"_s},
                {u"fromEntity"_s, u"TEXT"_s},
                {u"subject"_s, u"TEXT NOT NULL"_s},
                {u"priority"_s, u"TEXT"_s},
                {u"status"_s, u"TEXT"_s},
                {u"attachmentPath"_s, u"TEXT"_s},
                {u"notes"_s, u"TEXT"_s},
                {u"createdAt"_s, u"TEXT NOT NULL"_s},
            },
            {}},
        {u"outgoing_books"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"bookNo"_s, u"TEXT NOT NULL"_s},
                {u"bookDate"_s, u"TEXT"_s},
                {u"toEntity"_s, u"TEXT"_s},
                {u"subject"_s, u"TEXT NOT NULL"_s},
                {u"signer"_s, u"TEXT"_s},
                {u"status"_s, u"TEXT"_s},
                {u"attachmentPath"_s, u"TEXT"_s},
                {u"notes"_s, u"TEXT"_s},
                {u"createdAt"_s, u"TEXT NOT NULL"_s},
            },
            {}},
        {u"documents"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"employeeId"_s, u"INTEGER"_s},
                {u"category"_s, u"TEXT NOT NULL"_s},
                {u"title"_s, u"TEXT NOT NULL"_s},
                {u"documentNo"_s, u"TEXT"_s},
                {u"documentDate"_s, u"TEXT"_s},
                {u"filePath"_s, u"TEXT"_s},
                {u"notes"_s, u"TEXT"_s},
                {u"createdAt"_s, u"TEXT NOT NULL"_s},
            },
            {u"FOREIGN KEY(employeeId) REFERENCES employees(id) ON DELETE SET NULL"_s}},
        {u"audit_log"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"userId"_s, u"INTEGER"_s},
                {u"userName"_s, u"TEXT"_s},
                {u"action"_s, u"TEXT NOT NULL"_s},
                {u"entity"_s, u"TEXT NOT NULL"_s},
                {u"entityId"_s, u"INTEGER"_s},
                {u"details"_s, u"TEXT"_s},
                {u"createdAt"_s, u"TEXT NOT NULL"_s},
            },
            {}},
        // An incoming letter that awaits a reply, and by when; none when it awaits none.
        // `awaiting`: 1 until it is answered (a reply linked to it, or its status "مكتمل" or
        // "مؤرشف"), kept so by the triggers of version 3 whoever writes the letters.
        {u"reply_deadlines"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"incomingId"_s, u"INTEGER NOT NULL UNIQUE"_s},
                {u"replyDue"_s, u"TEXT NOT NULL"_s},
                {u"awaiting"_s, u"INTEGER NOT NULL DEFAULT 1"_s, 3},
            },
            {u"FOREIGN KEY(incomingId) REFERENCES incoming_books(id) ON DELETE CASCADE"_s}, 2},
        // The office's own settings, by name.
        {u"settings"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"key"_s, u"TEXT NOT NULL UNIQUE"_s},
                {u"value"_s, u"TEXT"_s},
            },
            {}, 2},
        // The incoming letter an outgoing one answers. When that letter is deleted the link
        // stays with its number and no letter, so the reply can say what it answered.
        {u"reply_links"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"outgoingId"_s, u"INTEGER NOT NULL UNIQUE"_s},
                {u"incomingId"_s, u"INTEGER"_s},
                {u"incomingNo"_s, u"TEXT NOT NULL"_s},
            },
            {u"FOREIGN KEY(outgoingId) REFERENCES outgoing_books(id) ON DELETE CASCADE"_s,
                u"FOREIGN KEY(incomingId) REFERENCES incoming_books(id) ON DELETE SET NULL"_s},
            3},
        // The day an archived document stops being valid.
        {u"document_expiry"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"documentId"_s, u"INTEGER NOT NULL UNIQUE"_s},
                {u"expiryDate"_s, u"TEXT NOT NULL"_s},
            },
            {u"FOREIGN KEY(documentId) REFERENCES documents(id) ON DELETE CASCADE"_s}, 3},
        {u"file_prints"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"path"_s, u"TEXT NOT NULL UNIQUE"_s},
                {u"sha256"_s, u"TEXT NOT NULL"_s},
                {u"size"_s, u"INTEGER NOT NULL"_s},
                {u"printedAt"_s, u"TEXT NOT NULL"_s},
            },
            {}, 4},
        {u"attachment_versions"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"recordTable"_s, u"TEXT NOT NULL"_s},
                {u"recordId"_s, u"INTEGER NOT NULL"_s},
                {u"path"_s, u"TEXT NOT NULL"_s},
                {u"replacedAt"_s, u"TEXT NOT NULL"_s},
                {u"replacedBy"_s, u"TEXT"_s},
            },
            {}, 4},
        {u"attachment_texts"_s,
            {
                {u"id"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s},
                {u"path"_s, u"TEXT NOT NULL UNIQUE"_s},
                {u"sha256"_s, u"TEXT NOT NULL"_s},
                {u"pages"_s, u"INTEGER NOT NULL"_s},
                {u"content"_s, u"TEXT NOT NULL"_s},
                {u"engine"_s, u"TEXT NOT NULL"_s},
                {u"readAt"_s, u"TEXT NOT NULL"_s},
                {u"state"_s, u"TEXT NOT NULL"_s},
                {u"reason"_s, u"TEXT"_s},
            },
            {}, 5},
    }};
    return tables;
}

const TableDefinition &definition(Table table)
{
    return definitions().at(Schema::indexOf(table));
}

// A column's type and constraints as the engine takes them.
QString definitionFor(const QString &definition, Engine engine)
{
    // SQLite takes the definitions as they are written; the rest of the function is for the
    // server.
    if (engine == Engine::Local) return definition;
    // Tested before the plain INTEGER case, which would match too and leave AUTOINCREMENT in the
    // text, a word PostgreSQL does not know. The whole definition is replaced, so anything written
    // after AUTOINCREMENT would be lost.
    if (definition.startsWith(u"INTEGER PRIMARY KEY AUTOINCREMENT"_s))
        return u"BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s;
    // Only the type word is exchanged and the rest is kept: 7 is the length of "INTEGER", so
    // "INTEGER NOT NULL DEFAULT 1" becomes "BIGINT NOT NULL DEFAULT 1".
    if (definition.startsWith(u"INTEGER"_s)) return u"BIGINT"_s + definition.mid(7);
    // The collation has to follow the type directly: "TEXT NOT NULL UNIQUE" becomes "TEXT COLLATE
    // "C" NOT NULL UNIQUE", with 4 the length of "TEXT".
    if (definition.startsWith(u"TEXT"_s)) return u"TEXT COLLATE \"C\""_s + definition.mid(4);
    return definition;
}

// The server's triggers of version 3: `awaiting` kept by the same rule as SQLite's, through a
// function of its own. The foreign keys need no triggers there: nothing switches them off.
QStringList serverAwaitingTriggers()
{
    // The shared function comes first, then the update that corrects rows already stored, then the
    // triggers. CASE turns the condition into 1 or 0 because `awaiting` is a BIGINT there and
    // PostgreSQL does not assign a boolean to one. A letter that does not exist makes the inner
    // SELECT null, which COALESCE turns into false, so it counts as not awaiting. Mixed-case
    // columns inside the $f$ bodies are in double quotes, as PostgreSQL folds unquoted names to
    // lower case.
    QStringList out = {
        u"CREATE FUNCTION mizfar_refresh_awaiting(letter BIGINT) RETURNS void LANGUAGE sql AS "
        "$f$ UPDATE reply_deadlines SET awaiting = CASE WHEN COALESCE((SELECT COALESCE(status, "
        "'') NOT IN ('مكتمل', 'مؤرشف') FROM incoming_books WHERE id = letter), false) AND NOT "
        "EXISTS (SELECT 1 FROM reply_links WHERE \"incomingId\" = letter) THEN 1 ELSE 0 END "
        "WHERE \"incomingId\" = letter $f$"_s,
        u"UPDATE reply_deadlines SET awaiting = CASE WHEN COALESCE((SELECT COALESCE(status, '') "
        "NOT IN ('مكتمل', 'مؤرشف') FROM incoming_books i WHERE i.id = incomingId), false) AND "
        "NOT EXISTS (SELECT 1 FROM reply_links r WHERE r.incomingId = reply_deadlines.incomingId) "
        "THEN 1 ELSE 0 END"_s,
    };
    // name, table, event, the letters refreshed
    const QList<std::array<QString, 4>> triggers = {
        {u"reply_awaiting_new"_s, u"reply_deadlines"_s, u"INSERT"_s,
            u"PERFORM mizfar_refresh_awaiting(NEW.\"incomingId\");"_s},
        {u"reply_awaiting_status"_s, u"incoming_books"_s, u"UPDATE OF status"_s,
            u"PERFORM mizfar_refresh_awaiting(NEW.id);"_s},
        {u"reply_awaiting_linked"_s, u"reply_links"_s, u"INSERT"_s,
            u"PERFORM mizfar_refresh_awaiting(NEW.\"incomingId\");"_s},
        {u"reply_awaiting_unlinked"_s, u"reply_links"_s, u"DELETE"_s,
            u"PERFORM mizfar_refresh_awaiting(OLD.\"incomingId\");"_s},
        {u"reply_awaiting_relinked"_s, u"reply_links"_s, u"UPDATE OF \"incomingId\""_s,
            u"PERFORM mizfar_refresh_awaiting(OLD.\"incomingId\"); "
            "PERFORM mizfar_refresh_awaiting(NEW.\"incomingId\");"_s},
    };
    // Each trigger needs a function of its own, created before it, because a PostgreSQL trigger
    // can only call a function and cannot hold statements itself. Both carry the same name, which
    // is allowed as they are different kinds of object. RETURN NULL is harmless here: the result
    // of an AFTER row trigger is ignored.
    for (const auto &[name, table, event, body] : triggers) {
        out.append(u"CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN %2 "
                   "RETURN NULL; END $f$"_s.arg(name, body));
        out.append(u"CREATE TRIGGER %1 AFTER %2 ON %3 FOR EACH ROW EXECUTE FUNCTION %1()"_s.arg(
            name, event, table));
    }
    return out;
}

} // namespace

namespace Schema {

// Searches the list instead of casting the enum to a number, so the order of the enum's own values
// does not matter; only `tables` and `definitions()` have to agree.
std::size_t indexOf(Table table)
{
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (tables[i] == table) return i;
    // Unreachable for a table of the enum: every one is listed.
    Q_UNREACHABLE();
    return 0;
}

QString tableName(Table table)
{
    return definition(table).name;
}

// The lists are made once, on the first call, and live as long as the program, so the reference
// may be kept. They hold the columns of every version: `awaiting` is listed for `reply_deadlines`
// although a version 2 database does not have it yet.
const QStringList &columns(Table table)
{
    static const std::array<QStringList, tableCount> names = [] {
        std::array<QStringList, tableCount> out;
        for (std::size_t t = 0; t < out.size(); ++t)
            for (const ColumnDefinition &column : definitions().at(t).columns)
                out.at(t).append(column.name);
        return out;
    }();
    return names.at(indexOf(table));
}

// The comparison is case-sensitive, unlike SQLite's own: "bookNo" is a column of `incoming_books`,
// "bookno" is not.
bool hasColumn(Table table, const QString &column)
{
    return columns(table).contains(column);
}

int since(Table table)
{
    return definition(table).since;
}

// Gives only the step from the version before to `version`, never the sum of the steps. A version
// that adds nothing gives an empty list. Version 1 gives the six first tables without their
// indexes, which the overload without a version adds.
QStringList createStatements(int version, Engine engine)
{
    QStringList out;
    // Each table is in one of three cases: older than `version`, and perhaps gaining columns;
    // created by it; or newer, and passed over. For `reply_deadlines`, version 2 creates the table
    // without `awaiting`, and version 3 yields "ALTER TABLE reply_deadlines ADD COLUMN awaiting
    // INTEGER NOT NULL DEFAULT 1".
    for (const TableDefinition &table : definitions()) {
        // A column added to an older table.
        if (table.since < version)
            for (const ColumnDefinition &column : table.columns)
                if (column.since == version)
                    out.append(u"ALTER TABLE %1 ADD COLUMN %2 %3"_s.arg(
                        table.name, column.name, definitionFor(column.definition, engine)));
        if (table.since != version) continue;
        QStringList parts;
        // Columns of a later version are left out, so the table is created as it was then. Putting
        // them in would make the later ALTER TABLE fail on a column that is already there.
        for (const ColumnDefinition &column : table.columns)
            if (column.since <= version)
                parts.append(
                    u"  "_s + column.name + u' ' + definitionFor(column.definition, engine));
        // Table constraints follow the columns, as SQL requires. They have no version of their
        // own, so one added to an existing table would reach new databases and not upgraded ones.
        for (const QString &constraint : table.constraints)
            parts.append(u"  "_s + constraint);
        out.append(u"CREATE TABLE %1 (\n%2\n)"_s.arg(table.name, parts.join(u",\n"_s)));
    }
    // These have to come after the loop: it is the loop that adds `awaiting` and creates
    // `reply_links` and `document_expiry`, which the indexes and triggers name.
    if (version == 3) {
        // What the follow-up lists look for first: letters still awaiting their reply by due
        // date, replies per letter, expiry dates.
        out += {
            u"CREATE INDEX idx_reply_awaiting ON reply_deadlines(awaiting, replyDue)"_s,
            u"CREATE INDEX idx_reply_incoming ON reply_links(incomingId)"_s,
            u"CREATE INDEX idx_document_expiry ON document_expiry(expiryDate)"_s,
        };
        // The server's list ends here. What is added to this block below this line reaches SQLite
        // alone.
        if (engine == Engine::Server) return out + serverAwaitingTriggers();
        // A letter awaits its reply while no reply is linked to it and its status is neither
        // "مكتمل" nor "مؤرشف"; these keep `awaiting` so through every writer of the letters
        // and the links, this program's or another's.
        // A letter being deleted awaits nothing: its due date goes with it.
        const QString awaitingOf
            = u"COALESCE((SELECT COALESCE(status, '') NOT IN ('مكتمل', 'مؤرشف') "
              "FROM incoming_books WHERE id = %1), 0) AND NOT EXISTS (SELECT "
              "1 FROM reply_links WHERE incomingId = %1)"_s;
        // Makes the one statement the triggers share; `letter` is an SQL expression such as
        // NEW.id, put in as the letter looked up, as the letter whose links are sought and as the
        // row updated. A letter with no status and no link gets 1; with the status "مؤرشف", or
        // with a link, it gets 0. If the expression is null, as for a link whose letter is gone,
        // no row matches and nothing changes. The closing semicolon is needed inside BEGIN and
        // END.
        const auto refresh = [&awaitingOf](const QString &letter) {
            return u"UPDATE reply_deadlines SET awaiting = %1 WHERE incomingId = %2;"_s.arg(
                awaitingOf.arg(letter), letter);
        };
        // The first statement corrects the rows stored before this version, which ADD COLUMN has
        // just set to 1. `reply_links` was created in this same step and is still empty, so for
        // them the status alone decides. The triggers come after it and watch inserts into
        // `reply_deadlines` but not updates, so the UPDATE they run does not set them off again. A
        // link moved to another letter refreshes both: the old one may be awaiting again, the new
        // one is answered.
        out += {
            u"UPDATE reply_deadlines SET awaiting = %1"_s.arg(awaitingOf.arg(u"incomingId"_s)),
            u"CREATE TRIGGER reply_awaiting_new AFTER INSERT ON reply_deadlines BEGIN "_s
                + refresh(u"NEW.incomingId"_s) + u" END"_s,
            u"CREATE TRIGGER reply_awaiting_status AFTER UPDATE OF status ON incoming_books "
            "BEGIN "_s
                + refresh(u"NEW.id"_s) + u" END"_s,
            u"CREATE TRIGGER reply_awaiting_linked AFTER INSERT ON reply_links BEGIN "_s
                + refresh(u"NEW.incomingId"_s) + u" END"_s,
            u"CREATE TRIGGER reply_awaiting_unlinked AFTER DELETE ON reply_links BEGIN "_s
                + refresh(u"OLD.incomingId"_s) + u" END"_s,
            u"CREATE TRIGGER reply_awaiting_relinked AFTER UPDATE OF incomingId ON reply_links "
            "BEGIN "_s
                + refresh(u"OLD.incomingId"_s) + u' ' + refresh(u"NEW.incomingId"_s) + u" END"_s,
            // What the foreign keys do, for a tool that writes with them switched off: nothing
            // is left that names a letter or a document no longer there.
            u"CREATE TRIGGER incoming_gone AFTER DELETE ON incoming_books BEGIN "
            "DELETE FROM reply_deadlines WHERE incomingId = OLD.id; "
            "UPDATE reply_links SET incomingId = NULL WHERE incomingId = OLD.id; END"_s,
            u"CREATE TRIGGER outgoing_gone AFTER DELETE ON outgoing_books BEGIN "
            "DELETE FROM reply_links WHERE outgoingId = OLD.id; END"_s,
            u"CREATE TRIGGER document_gone AFTER DELETE ON documents BEGIN "
            "DELETE FROM document_expiry WHERE documentId = OLD.id; END"_s,
        };
    }
    // `file_prints` and `attachment_versions` exist by now, made by the loop above; the other
    // indexes go on tables of version 1, which gain no columns from this.
    if (version == 4) {
        // The records holding a file are found from its fingerprint through their paths.
        out += {
            u"CREATE INDEX idx_file_sha ON file_prints(sha256)"_s,
            u"CREATE INDEX idx_incoming_attachment ON incoming_books(attachmentPath)"_s,
            u"CREATE INDEX idx_outgoing_attachment ON outgoing_books(attachmentPath)"_s,
            u"CREATE INDEX idx_document_file ON documents(filePath)"_s,
            u"CREATE INDEX idx_version_record ON attachment_versions(recordTable, recordId)"_s,
        };
        // A deleted record keeps its files on disk, as it always has; the list of its earlier
        // attachments goes with it, whoever deletes it.
        for (const QString &table : {u"incoming_books"_s, u"outgoing_books"_s, u"documents"_s}) {
            // The table name is used three ways here: in the names of the function and trigger, as
            // the table watched, and as the text compared with `recordTable`. Rows in
            // `attachment_versions` must therefore store exactly these names, or they would
            // outlive their record. No foreign key could do this, as `recordId` may point into any
            // of the three tables.
            if (engine == Engine::Server) {
                out.append(u"CREATE FUNCTION %1_versions_gone() RETURNS trigger LANGUAGE plpgsql "
                           "AS $f$ BEGIN DELETE FROM attachment_versions WHERE \"recordTable\" = "
                           "'%1' AND \"recordId\" = OLD.id; RETURN NULL; END $f$"_s.arg(table));
                out.append(u"CREATE TRIGGER %1_versions_gone AFTER DELETE ON %1 FOR EACH ROW "
                           "EXECUTE FUNCTION %1_versions_gone()"_s.arg(table));
                continue;
            }
            out.append(
                u"CREATE TRIGGER %1_versions_gone AFTER DELETE ON %1 BEGIN DELETE FROM "
                "attachment_versions WHERE recordTable = '%1' AND recordId = OLD.id; END"_s.arg(
                    table));
        }
    }
    return out;
}

// The full first version, tables and then indexes, made once for both engines on the first call
// and kept for the life of the program. Later versions are not included.
const QStringList &createStatements(Engine engine)
{
    // Place 0 is SQLite's list and place 1 the server's; the return below picks by the same rule,
    // so the two must change together.
    static const std::array<QStringList, 2> statements = [] {
        std::array<QStringList, 2> out;
        for (Engine e : {Engine::Local, Engine::Server}) {
            QStringList &list = out.at(e == Engine::Server ? 1 : 0);
            list = createStatements(1, e);
            list += {
                u"CREATE INDEX idx_employee_name ON employees(fullName)"_s,
                u"CREATE INDEX idx_employee_no ON employees(employeeNo)"_s,
                u"CREATE INDEX idx_incoming_no ON incoming_books(bookNo)"_s,
                u"CREATE INDEX idx_outgoing_no ON outgoing_books(bookNo)"_s,
            };
        }
        return out;
    }();
    return statements.at(engine == Engine::Server ? 1 : 0);
}

// These are names of columns of `employees`, spelled exactly as in its definition. A field renamed
// there has to be renamed here too, as nothing ties the two together.
const QStringList &groupableEmployeeFields()
{
    static const QStringList fields = {u"gender"_s, u"maritalStatus"_s, u"grade"_s, u"stage"_s,
        u"employmentStatus"_s, u"jobTitle"_s};
    return fields;
}

} // namespace Schema
