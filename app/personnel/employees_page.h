#pragma once

#include "data/row.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class CardListView;
class QLabel;
class QStackedWidget;
class SearchField;
struct Card;

// The newest employees, searched by name, staff number, job title or national card number;
// the way into the employee form and the employee file.
class EmployeesPage : public QWidget
{
    Q_OBJECT

public:
    explicit EmployeesPage(QWidget *parent = nullptr);

    static constexpr int rowLimit = 500;

    QCoro::Task<> load();
    QCoro::Task<> edit(std::optional<Row> row);
    QCoro::Task<> remove(Row row);
    QCoro::Task<> view(qint64 id);

    const Rows &rows() const { return _rows; }
    bool isLoading() const { return _loading; }
    SearchField *searchField() const { return _search; }
    CardListView *list() const { return _list; }

    // The one-line subtitle of an employee's card; fallbacks only for NULL columns.
    static QString subtitleOf(const Row &row);
    static Card cardOf(const Row &row);

private:
    void setLoading(bool loading);
    void onAction(int row, const QString &action);

    SearchField *_search;
    CardListView *_list;
    QStackedWidget *_body;
    Rows _rows;
    bool _loading = true;
    quint64 _generation = 0;
};
