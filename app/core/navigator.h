#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class QStackedLayout;

// The frame's one navigation stack. Full pages (the login screen, the home screen, full-page
// forms) are pushed and replaced here; a pushed page hands its result back when it is popped.
class Navigator : public QWidget
{
    Q_OBJECT

public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator a widget lives in, or null.
    static Navigator *of(const QWidget *widget);

    // Shows `page` over the current one; completes with the value it is popped with (an invalid
    // QVariant when it is replaced or removed).
    QCoro::Task<QVariant> push(QWidget *page);
    // Replaces the stack entry that holds `current` (or the top entry) with `page`.
    void replace(const QWidget *current, QWidget *page);
    // Removes every entry and shows `page` as the only one.
    void replaceAll(QWidget *page);
    // Pops the entry that holds `page` if it is on top, completing its push with `result`.
    void pop(const QWidget *page, const QVariant &result = {});

    QWidget *top() const;
    int depth() const { return static_cast<int>(_pages.size()); }

    // Ends the session as a logout does: the screen that starts a new one (the login screen,
    // which the shell names) takes the place of every screen, so no way back remains.
    void endSession();
    static void setSessionStart(std::function<QWidget *()> screen);

signals:
    void changed();

private:
    int entryOf(const QWidget *widget) const;
    void remove(int index, const QVariant &result);
    void showTop();

    QStackedLayout *_stack;
    QList<QWidget *> _pages;
    QHash<QWidget *, std::shared_ptr<QPromise<QVariant>>> _pending;
};
