#pragma once

#include "data/row.h"

#include <QCoroTask>
#include <QLayout>
#include <QWidget>

class QLabel;
class QStackedWidget;

// Tiles in rows that wrap: 4 columns from 1100 px, 2 from 700 px, else 1; 14 px apart.
class TileGridLayout : public QLayout
{
public:
    explicit TileGridLayout(QWidget *parent = nullptr);
    ~TileGridLayout() override;

    static int columnsFor(double width);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> _items;
};

// Counts of every kind of record, re-read on demand.
class DashboardPage : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardPage(QWidget *parent = nullptr);

    // Starts a new reading of the counts; the tiles keep the old ones until it ends.
    void refresh();
    bool hasCounts() const { return _hasCounts; }
    QString countText(const QString &key) const;

private:
    QCoro::Task<> load();

    QStackedWidget *_body;
    QHash<QString, QLabel *> _counts;
    bool _hasCounts = false;
    quint64 _generation = 0;
};
