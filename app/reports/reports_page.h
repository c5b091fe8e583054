#pragma once

#include "data/row.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class CardListView;
class ChoiceField;
class QPushButton;
class QStackedWidget;

// How the employees divide over one field of their records, as a list of groups with their
// counts, and its printout.
class ReportsPage : public QWidget
{
    Q_OBJECT

public:
    struct Field
    {
        QString key; // the grouped column of employees
        QString label;
    };
    // The fields offered, in the drop-down's order.
    static const QList<Field> &fields();

    explicit ReportsPage(QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> printCurrent();

    const QString &selectedKey() const { return _key; }
    void select(const QString &key);
    const Rows &rows() const { return _rows; }
    bool isLoading() const { return _loading; }
    ChoiceField *fieldChoice() const { return _choice; }
    QPushButton *printButton() const { return _print; }
    CardListView *list() const { return _list; }

signals:
    void loadingChanged(bool loading);

protected:
    // Shown again after employees changed, it counts again: a printout of numbers that no
    // longer hold would be wrong.
    void showEvent(QShowEvent *event) override;

private:
    void setLoading(bool loading);

    QString _key;
    Rows _rows;
    bool _loading = true;
    quint64 _generation = 0;
    std::optional<quint64> _seen; // the employees' change count at the last load's start
    ChoiceField *_choice;
    QPushButton *_print;
    QStackedWidget *_body;
    CardListView *_list;
};
