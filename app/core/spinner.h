#pragma once

#include <QTimer>
#include <QWidget>

// An indeterminate progress circle.
class Spinner : public QWidget
{
    Q_OBJECT

public:
    explicit Spinner(int diameter = 40, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_diameter, _diameter}; }

    // One frame of the circle, for places that draw it as an icon.
    static QPixmap frame(int diameter, int step, const QColor &color, qreal dpr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int _diameter;
    int _step = 0;
    QTimer _timer;
};
