#pragma once

#include "data/row.h"
#include "data/schema.h"

#include <QCoroTask>
#include <QFuture>
#include <QWidget>

class CardListView;
class QLabel;
class QTimer;
class QStackedWidget;
class SearchField;
struct Card;

// A page that lists records as cards: in the header a search field, extra actions and an add
// button as the page asks, then a progress indicator while loading, the empty text when there
// is nothing, or the cards. Each load reads the rows again; a page that went away, or a newer
// load, makes an answer moot.
class RecordListPage : public QWidget
{
    Q_OBJECT

public:
    // What a reload shows until its rows arrive.
    enum class Reload { Spinner, KeepList };

    struct Options
    {
        QString title;
        QString subtitle;
        QString searchHint; // no search field when empty
        QString addText; // no add button when empty
        QString addIcon;
        QString emptyText;
        int rowLimit = 500;
        Reload reload = Reload::Spinner;
        QList<QWidget *> extraActions = {}; // placed before the add button
        bool divided = false; // entries under thin lines instead of cards
        // The tables the rows come from: when the page is shown again after one of them
        // changed, it loads again with the search text it holds; while it is shown, a change
        // another PC makes to one of them loads it again at once, the old cards staying until
        // the new ones come.
        QList<Table> tables = {};
    };

    QCoro::Task<> load();

    const Rows &rows() const { return _rows; }
    bool isLoading() const { return _loading; }
    int rowLimit() const { return _options.rowLimit; }
    // The search field, or null for a page without one.
    SearchField *searchField() const { return _search; }
    CardListView *list() const { return _list; }

signals:
    // Every load sets it on, then off once its answer is on screen (or has failed).
    void loadingChanged(bool loading);

protected:
    RecordListPage(Options options, QWidget *parent);
    void showEvent(QShowEvent *event) override;
    // The first load; called by the page at the end of its constructor.
    void start();

    // The rows for the trimmed search text (empty: no filter), newest first, at most rowLimit().
    virtual QFuture<Rows> fetch(const QString &search) = 0;
    virtual Card cardOf(const Row &row) const = 0;
    virtual void add() = 0;
    virtual void act(const Row &row, const QString &action) = 0;

    // Asks "هل تريد حذف <subject>؟…", then runs `remove` (the store's removal, which writes its
    // audit record with it) and loads again. `note`, when given, says under the question what
    // else the removal does.
    QCoro::Task<> removeRecord(
        QString subject, std::function<QFuture<void>()> remove, QString note = {});

private:
    // `quiet`: the cards shown stay until the new ones come.
    void setLoading(bool loading, bool quiet = false);
    void changedElsewhere(const QList<Table> &tables);

    Options _options;
    SearchField *_search = nullptr;
    QString _shownSearch; // the search the listed rows answer
    CardListView *_list;
    QStackedWidget *_body;
    Rows _rows;
    bool _loading = true;
    bool _loaded = false;
    quint64 _generation = 0;
    QList<quint64> _seen; // the tables' change counts at the start of the last load
    QLabel *_limitNote;
    QTimer *_elsewhere; // several changes of another PC, one reload
    bool _quiet = false; // the next load keeps the cards shown and says no failure
};
