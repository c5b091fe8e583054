#pragma once

#include "core/column_grid_layout.h"
#include "data/row.h"

#include <QCoroTask>
#include <QLayout>
#include <QWidget>

class QLabel;
class QStackedWidget;

// What needs attention (late and due replies, expiring documents; each tile opens its
// follow-up list, re-read whenever the page is shown) for the roles that see it, and counts of
// every kind of record, re-read on demand.
class DashboardPage : public QWidget
{
    Q_OBJECT

public:
    // 4 columns from 1100 px of width, 2 from 700 px, else 1; 14 px apart.
    static constexpr ColumnGridLayout::Breakpoints tileBreakpoints {1100, 4, 700, 2};

    explicit DashboardPage(QWidget *parent = nullptr);

    // Starts a new reading of the counts; the tiles keep the old ones until it ends.
    void refresh();
    bool hasCounts() const { return _hasCounts; }
    QString countText(const QString &key) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> loadUrgent();

    QStackedWidget *_body;
    QHash<QString, QLabel *> _counts;
    bool _hasCounts = false;
    bool _followsUp = false; // the session sees a follow-up list
    quint64 _generation = 0;
};
