/*
 * Lists the audit log through the base store's query, and writes each standalone event as a
 * database change of its own.
 */
#include "audit_store.h"

#include "app_database.h"
#include "change.h"

using namespace Qt::StringLiterals;

AuditStore::AuditStore(AppDatabase &db)
    : RecordStore(db, Table::AuditLog, u"سجل العمليات"_s)
{ }

QFuture<Rows> AuditStore::list(int limit)
{
    return newest({}, {}, limit);
}

QFuture<void> AuditStore::record(const QString &action, const QString &entity,
    std::optional<qint64> entityId, std::optional<QString> details)
{
    const AuditRecord record = AuditRecord::of(action, entity, entityId, std::move(details));
    // The record is captured by copy because the write may run after this call has returned.
    return _db.write<void>([record](Change &change) { change.audit(record); });
}
