#pragma once

#include "data/follow_up.h"
#include "data/row.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QList>
#include <QWidget>

class CardListView;
class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
struct Card;

// What needs attention today: incoming letters whose reply is late, replies due this week,
// and documents within their lead time or expired. Each list sorted by urgency, each entry
// opening its letter or its document's expiry, each list printable. A role sees the letters'
// lists when it sees the registers and the documents' when it sees the document archive.
class FollowUpPage : public QWidget
{
    Q_OBJECT

public:
    using List = FollowUpStore::List;
    // The most entries a list shows; its count says how many there are.
    static constexpr int rowLimit = 500;

    explicit FollowUpPage(QWidget *parent = nullptr);

    // The lists this session sees, in the order of the tabs.
    const QList<List> &lists() const { return _lists; }
    List current() const { return _current; }
    void showList(List list);
    // "late", "due" or "expiring", as dashboard tiles name them.
    Q_INVOKABLE void showSection(const QString &name);
    static QString sectionName(List list);

    // Reads the lists' counts and the rows of the list shown; the others are read when shown.
    QCoro::Task<> load();
    bool isLoading() const { return _loading; }
    const Rows &rows(List list) const;
    qint64 count(List list) const { return _counts.value(int(list)); }
    QPushButton *tab(List list) const;
    QPushButton *printButton() const { return _print; }
    CardListView *list() const { return _view; }
    // The day the lists were read for.
    QDate today() const { return _today; }

    QCoro::Task<> print();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Card cardOf(List list, const Row &row) const;
    void showRows();
    QCoro::Task<> loadList(List list);
    void act(const Row &row, const QString &action);
    QCoro::Task<> openLetter(qint64 id);
    QCoro::Task<> openExpiry(Row document);
    static QString title(List list);

    QList<List> _lists;
    List _current = List::LateReplies;
    QHash<int, Rows> _rows; // the lists read since the last load
    QHash<int, qint64> _counts;
    QDate _today;
    bool _loading = false;
    quint64 _generation = 0;
    QButtonGroup *_tabs;
    QStackedWidget *_body;
    CardListView *_view;
    QLabel *_empty;
    QLabel *_limitNote;
    QPushButton *_print;
};
