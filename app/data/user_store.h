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
    // `password`: the one typed, for the account's login on a server set up with roles.
    QFuture<qint64> add(const Row &row, std::optional<QString> password = std::nullopt);
    // `opened`: the account as the administrator opened it.
    QFuture<void> update(qint64 id, const Row &row, std::optional<Row> opened = std::nullopt,
        std::optional<QString> password = std::nullopt);
    // How many active administrators there are besides the account `exceptId`.
    QFuture<qint64> otherActiveAdministrators(qint64 exceptId);
};
