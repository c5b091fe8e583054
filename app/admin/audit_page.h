#pragma once

#include "core/record_list_page.h"

// The newest thousand entries of the audit log: who did what to which kind of record, when,
// and the details the acting page wrote. It only reads; "تحديث" reads again.
class AuditPage : public RecordListPage
{
    Q_OBJECT

public:
    explicit AuditPage(QWidget *parent = nullptr);

protected:
    QFuture<Rows> fetch(const QString &search) override;
    Card cardOf(const Row &row) const override;
    void add() override { }
    void act(const Row &, const QString &) override { }
};
