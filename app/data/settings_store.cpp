/*
 * Reads the whole settings table into a hash in one query, and upserts a batch of values and their
 * audit record inside a single AppDatabase write.
 */
#include "settings_store.h"

#include "app_database.h"
#include "change.h"
#include "sql.h"

using namespace Qt::StringLiterals;

SettingsStore::SettingsStore(AppDatabase &db)
    : _db(db)
{ }

QFuture<QHash<QString, QString>> SettingsStore::all()
{
    return _db.read<QHash<QString, QString>>([](QSqlDatabase &db) {
        QHash<QString, QString> out;
        for (const Row &row : Sql::select(db, u"SELECT key, value FROM settings"_s))
            out.insert(row.text(u"key"_s), row.text(u"value"_s));
        return out;
    });
}

QFuture<void> SettingsStore::set(QHash<QString, QString> values, QString summary)
{
    const AuditRecord record = AuditRecord::of(u"تعديل"_s, u"الإعدادات"_s, std::nullopt, summary);
    return _db.write<void>([values = std::move(values), record](Change &change) {
        // An upsert per value: a new key is inserted, a known one gets its value replaced in
        // place.
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            Sql::run(change.db(),
                u"INSERT INTO settings (key, value) VALUES (?, ?) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value"_s,
                {it.key(), it.value()});
            // Settings are addressed by key, so 0 goes where TextStore::keep passes a row id.
            change.touched(Table::Settings, 0);
        }
        change.audit(record);
    });
}
