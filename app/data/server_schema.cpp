#include "server_schema.h"

#include "arabic_folding.h"
#include "search_index.h"

using namespace Qt::StringLiterals;

namespace {

QString foldIndexName(Table table, const QString &column)
{
    return u"%1_%2_fold"_s.arg(Schema::tableName(table), column.toLower());
}

} // namespace

namespace ServerSchema {

QString changeChannel()
{
    return u"mizfar_changes"_s;
}

QString metaTable()
{
    return u"mizfar_meta"_s;
}

QStringList statements(int version)
{
    QStringList out;
    if (version == 1) {
        out += {
            u"CREATE TABLE mizfar_meta (name TEXT COLLATE \"C\" PRIMARY KEY, value TEXT NOT NULL)"_s,
            // A file's content once, whatever the paths that name it: its chunks are written
            // in one transaction with this row, so no half file is ever seen.
            u"CREATE TABLE file_contents (sha256 TEXT COLLATE \"C\" PRIMARY KEY, size BIGINT NOT "
            "NULL, chunks INTEGER NOT NULL, storedAt TEXT COLLATE \"C\" NOT NULL)"_s,
            u"CREATE TABLE file_chunks (sha256 TEXT COLLATE \"C\" NOT NULL REFERENCES "
            "file_contents(sha256) ON DELETE CASCADE, seq INTEGER NOT NULL, data BYTEA NOT NULL, "
            "PRIMARY KEY (sha256, seq))"_s,
            // Scans and photos are compressed already: stored as they come.
            u"ALTER TABLE file_chunks ALTER COLUMN data SET STORAGE EXTERNAL"_s,
            u"CREATE EXTENSION IF NOT EXISTS pg_trgm"_s,
            ArabicFolding::serverFunction(),
            u"CREATE FUNCTION mizfar_changed() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
            "PERFORM pg_notify('%1', TG_TABLE_NAME); RETURN NULL; END $f$"_s.arg(changeChannel()),
        };
    }
    for (Table table : Schema::tables) {
        if (Schema::since(table) != version) continue;
        // Once per statement: a change of a thousand rows is one message.
        out.append(u"CREATE TRIGGER %1_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON "
                   "%1 FOR EACH STATEMENT EXECUTE FUNCTION mizfar_changed()"_s.arg(
                       Schema::tableName(table)));
        // The file a PC asks for comes by its full path, whatever separator stored it.
        if (table == Table::FilePrints)
            out.append(u"CREATE INDEX file_prints_slashed ON file_prints (replace(path, '\\', "
                       "'/'))"_s);
        for (const QString &column : SearchIndex::columns(table))
            out.append(u"CREATE INDEX %1 ON %2 USING gin (fold(%3) gin_trgm_ops)"_s.arg(
                foldIndexName(table, column), Schema::tableName(table), column));
    }
    return out;
}

QStringList foldIndexes()
{
    QStringList out;
    for (Table table : SearchIndex::tables())
        for (const QString &column : SearchIndex::columns(table))
            out.append(foldIndexName(table, column));
    return out;
}

QStringList refoldStatements()
{
    QStringList out = {ArabicFolding::serverFunction()};
    for (const QString &index : foldIndexes())
        out.append(u"REINDEX INDEX "_s + index);
    return out;
}

} // namespace ServerSchema
