#pragma once

#include "core/record_list_page.h"

#include <optional>

// The newest employees, searched by name, staff number, job title or national card number;
// the way into the employee form and the employee file.
class EmployeesPage : public RecordListPage
{
    Q_OBJECT

public:
    explicit EmployeesPage(QWidget *parent = nullptr);

    QCoro::Task<> edit(std::optional<Row> row);
    QCoro::Task<> remove(Row row);
    QCoro::Task<> view(qint64 id);

    // The one-line subtitle of an employee's card; fallbacks only for NULL columns.
    static QString subtitleOf(const Row &row);

protected:
    QFuture<Rows> fetch(const QString &search) override;
    Card cardOf(const Row &row) const override;
    void add() override;
    void act(const Row &row, const QString &action) override;
};
