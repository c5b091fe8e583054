#pragma once

#include "core/record_list_page.h"

// The document archive: the newest documents with their linked employee and expiry, searched,
// opened, archived, given an expiry date and deleted.
class DocumentsPage : public RecordListPage
{
    Q_OBJECT

public:
    explicit DocumentsPage(QWidget *parent = nullptr);

    QCoro::Task<> archive();
    QCoro::Task<> remove(Row row);
    QCoro::Task<> setExpiry(Row row);

protected:
    QFuture<Rows> fetch(const QString &search) override;
    Card cardOf(const Row &row) const override;
    void add() override;
    void act(const Row &row, const QString &action) override;
};
