#pragma once

#include "data/row.h"

#include <QCoroTask>
#include <QWidget>

class CardListView;
class QPushButton;
struct Card;
class QStackedWidget;
class TextField;

// One search over employees, both registers and the documents. A result opens what it found
// (an employee's file, a letter, a document's file or expiry) for a role that may open that
// page; for the others it is for reading.
class SearchPage : public QWidget
{
    Q_OBJECT

public:
    explicit SearchPage(QWidget *parent = nullptr);

    QCoro::Task<> run();

    TextField *searchField() const { return _field; }
    QPushButton *searchButton() const { return _button; }
    CardListView *list() const { return _list; }
    const Rows &results() const { return _results; }
    bool isLoading() const { return _loading; }
    bool hasSearched() const { return _searched; }

    // The first user-perceived character of a word (a letter with its marks).
    static QString firstCharacter(const QString &word);
    // A result's card, with the actions the session may take on it.
    static Card cardOf(const Row &result);
    // Opens a result as its card's `action` says; the search runs again when it was changed.
    QCoro::Task<> open(Row result, QString action);

signals:
    // Set on when a search starts, off once its results are on screen.
    void loadingChanged(bool loading);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showState();

    TextField *_field;
    QPushButton *_button;
    QStackedWidget *_body;
    CardListView *_list;
    Rows _results;
    bool _searched = false;
    bool _loading = false;
    bool _shown = false;
    quint64 _generation = 0;
};
