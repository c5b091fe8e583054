#pragma once

#include "record_store.h"

#include <QFuture>
#include <optional>

// The audit log: what was done, by whom, when. A change's own record is written with the
// change by its store; this one writes the records of events that change no record (a login,
// a logout, a backup) and lists the log.
class AuditStore : public RecordStore
{
public:
    explicit AuditStore(AppDatabase &db);

    // The newest records, at most `limit`.
    QFuture<Rows> list(int limit);
    // One record for the current session's user (read now, on the caller's thread).
    QFuture<void> record(const QString &action, const QString &entity,
        std::optional<qint64> entityId, std::optional<QString> details);
};
