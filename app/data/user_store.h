#pragma once

#include "record_store.h"

#include <QFuture>

// The login accounts.
class UserStore : public RecordStore
{
public:
    explicit UserStore(AppDatabase &db);

    // Every account, newest first.
    QFuture<Rows> list();
    QFuture<qint64> add(const Row &row);
    // `opened`: the account as the administrator opened it.
    QFuture<void> update(qint64 id, const Row &row, std::optional<Row> opened = std::nullopt);
    // How many active administrators there are besides the account `exceptId`.
    QFuture<qint64> otherActiveAdministrators(qint64 exceptId);
};
