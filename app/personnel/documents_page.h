#pragma once

#include "data/row.h"

#include <QCoroTask>
#include <QWidget>

class CardListView;
class QStackedWidget;
class SearchField;
struct Card;

// The document archive: the newest documents with their linked employee, searched, opened,
// archived and deleted.
class DocumentsPage : public QWidget
{
    Q_OBJECT

public:
    explicit DocumentsPage(QWidget *parent = nullptr);

    static constexpr int rowLimit = 500;

    QCoro::Task<> load();
    QCoro::Task<> add();
    QCoro::Task<> remove(Row row);

    const Rows &rows() const { return _rows; }
    bool isLoading() const { return _loading; }
    SearchField *searchField() const { return _search; }
    CardListView *list() const { return _list; }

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
