#pragma once

#include <QCoroTask>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class BusyButton;
class Button;
class QPushButton;
class QFrame;

// Two pages side by side of which one shows; buttons, horizontal wheel gestures and drags move
// between them.
class PagedView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal position READ position WRITE setPosition)

public:
    explicit PagedView(QWidget *parent = nullptr);

    void addPage(QWidget *page);
    int count() const { return static_cast<int>(_pages.size()); }
    int currentPage() const { return _current; }
    // Moves to a page in an ease-in-out animation of `durationMs` (0: at once).
    void goTo(int page, int durationMs);

    qreal position() const { return _position; }
    void setPosition(qreal position);

signals:
    void currentPageChanged(int page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placePages();
    void step(int delta);

    QList<QWidget *> _pages;
    int _current = 0;
    qreal _position = 0;
    int _wheel = 0;
    QPoint _dragStart;
    bool _dragging = false;
    QPropertyAnimation _animation;
};

// The page indicator: one dot per page, the current one a wide pill.
class PageDots : public QWidget
{
    Q_OBJECT

public:
    PageDots(int count, QWidget *parent = nullptr);
    void setCurrent(int page);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _count;
    int _current = 0;
    int _previous = 0;
    QVariantAnimation _animation;
};

// The welcome shown once on a new archive folder: an introduction with the credits, then the
// notice that the program is free. Agreeing on the second page runs the completion action.
class WelcomeScreen : public QWidget
{
    Q_OBJECT

public:
    using Completion = std::function<QCoro::Task<>()>;

    explicit WelcomeScreen(Completion onComplete, QWidget *parent = nullptr);

    int currentPage() const;
    bool isBusy() const { return _busy; }
    PagedView *pages() const { return _pages; }
    QPushButton *previousButton() const;
    QPushButton *mainButton() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The main button: the next page, or on the last page the completion action.
    QCoro::Task<> _next();

    void updateButtons();
    void setBusy(bool busy);

    Completion _onComplete;
    QFrame *_card;
    PagedView *_pages;
    PageDots *_dots;
    QPushButton *_previous;
    BusyButton *_main;
    bool _busy = false;
};
