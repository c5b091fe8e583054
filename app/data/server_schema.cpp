#include "server_schema.h"

#include "arabic_folding.h"
#include "search_index.h"

using namespace Qt::StringLiterals;

namespace {

QString foldIndexName(Table table, const QString &column)
{
    return u"%1_%2"_s.arg(ServerSchema::foldedTable(table), column.toLower());
}

// `columns` quoted and folded from the row `from` (NEW, or a table's alias).
QString foldedValues(const QStringList &columns, const QString &from)
{
    QStringList out;
    for (const QString &c : columns)
        out.append(u"fold(%1.\"%2\")"_s.arg(from, c));
    return out.join(u", "_s);
}

QString quoted(const QStringList &columns)
{
    QStringList out;
    for (const QString &c : columns)
        out.append(u'"' + c + u'"');
    return out.join(u", "_s);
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

QString foldedTable(Table table)
{
    return Schema::tableName(table) + u"_folded"_s;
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
        // The searched columns folded, in a table of their own kept by a trigger (the tables
        // every archive has keep exactly their columns): the search reads the folded text
        // there through its trigram indexes, and folds nothing while it searches.
        const QStringList &columns = SearchIndex::columns(table);
        if (columns.isEmpty()) continue;
        const QString name = Schema::tableName(table);
        const QString folded = foldedTable(table);
        QStringList definitions;
        for (const QString &c : columns)
            definitions.append(u"\"%1\" TEXT COLLATE \"C\""_s.arg(c));
        QStringList assignments;
        for (const QString &c : columns)
            assignments.append(u"\"%1\" = EXCLUDED.\"%1\""_s.arg(c));
        out.append(u"CREATE TABLE %1 (id BIGINT PRIMARY KEY REFERENCES %2(id) ON DELETE CASCADE, "
                   "%3)"_s.arg(folded, name, definitions.join(u", "_s)));
        out.append(u"CREATE FUNCTION %1_fold_row() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                   "INSERT INTO %2 (id, %3) VALUES (NEW.id, %4) ON CONFLICT (id) DO UPDATE SET "
                   "%5; RETURN NULL; END $f$"_s.arg(name, folded, quoted(columns),
                       foldedValues(columns, u"NEW"_s), assignments.join(u", "_s)));
        out.append(u"CREATE TRIGGER %1_fold_row AFTER INSERT OR UPDATE OF %2 ON %1 FOR EACH ROW "
                   "EXECUTE FUNCTION %1_fold_row()"_s.arg(name, quoted(columns)));
        for (const QString &column : columns)
            out.append(u"CREATE INDEX %1 ON %2 USING gin (\"%3\" gin_trgm_ops)"_s.arg(
                foldIndexName(table, column), folded, column));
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
    for (Table table : SearchIndex::tables()) {
        const QStringList &columns = SearchIndex::columns(table);
        out.append(u"TRUNCATE "_s + foldedTable(table));
        out.append(u"INSERT INTO %1 (id, %2) SELECT t.id, %3 FROM %4 t"_s.arg(foldedTable(table),
            quoted(columns), foldedValues(columns, u"t"_s), Schema::tableName(table)));
    }
    return out;
}

} // namespace ServerSchema
