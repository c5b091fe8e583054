#pragma once

#include "core/record_list_page.h"

#include <optional>

// Every login account, newest first, with its role and whether it may log in; the way into the
// account form. Accounts are never deleted, only switched off.
class UsersPage : public RecordListPage
{
    Q_OBJECT

public:
    explicit UsersPage(QWidget *parent = nullptr);

    // Opens the account form (a new account when given no row) and reloads after a save.
    QCoro::Task<> edit(std::optional<Row> row);

protected:
    QFuture<Rows> fetch(const QString &search) override;
    Card cardOf(const Row &row) const override;
    void add() override;
    void act(const Row &row, const QString &action) override;
};
