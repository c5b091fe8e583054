#pragma once

#include "data/row.h"
#include "data/schema.h"

#include <QCoroTask>
#include <QFuture>
#include <QWidget>

class CardListView;
class QStackedWidget;
class SearchField;
struct Card;

// A page that lists records as cards: a search field and an add button in the header, then a
// progress indicator while loading, the empty text when there is nothing, or the cards. Each
// load reads the rows again; a page that went away, or a newer load, makes an answer moot.
class RecordListPage : public QWidget
{
    Q_OBJECT

public:
    struct Texts
    {
        QString title;
        QString subtitle;
        QString searchHint;
        QString addText;
        QString addIcon;
        QString emptyText;
    };

    static constexpr int rowLimit = 500;

    QCoro::Task<> load();

    const Rows &rows() const { return _rows; }
    bool isLoading() const { return _loading; }
    SearchField *searchField() const { return _search; }
    CardListView *list() const { return _list; }

signals:
    // Every load sets it on, then off once its answer is on screen (or has failed).
    void loadingChanged(bool loading);

protected:
    RecordListPage(const Texts &texts, QWidget *parent);
    // The first load; called by the page at the end of its constructor.
    void start();

    // The rows for the trimmed search text (empty: no filter), newest first, at most rowLimit.
    virtual QFuture<Rows> fetch(const QString &search) = 0;
    virtual Card cardOf(const Row &row) const = 0;
    virtual void add() = 0;
    virtual void act(const Row &row, const QString &action) = 0;

    // Asks "هل تريد حذف <subject>؟…", then deletes the row, writes its audit record ("حذف",
    // `entity`, the row's id, `details`) and loads again.
    QCoro::Task<> removeRecord(
        Row row, Table table, QString subject, QString entity, QString details);

private:
    void setLoading(bool loading);

    SearchField *_search;
    CardListView *_list;
    QStackedWidget *_body;
    Rows _rows;
    bool _loading = true;
    quint64 _generation = 0;
};
