#pragma once

#include "dialog_result.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

class QLabel;
class QToolButton;

// A page pushed over another: a top bar with the back arrow, the title and actions at its end,
// and the body under it. The back arrow pops the page with no result.
class FullPage : public QWidget
{
    Q_OBJECT

public:
    explicit FullPage(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setActions(const QList<QWidget *> &actions);
    void setBody(QWidget *body);
    QToolButton *backButton() const { return _back; }
    // Closes the page with `result` (the page that pushed it receives it).
    void close(DialogResult result);

    // What the back arrow does: leaves at once, or after asking when something typed would be
    // lost.
    QCoro::Task<> leave();

    // Pushes `page` over the navigation stack of `context` and completes when it is closed;
    // the back arrow gives Cancelled.
    static QCoro::Task<DialogResult> show(QWidget *context, FullPage *page);

protected:
    // True while the page holds changes that leaving would throw away.
    virtual bool hasUnsavedChanges() const { return false; }

private:
    QLabel *_title;
    QToolButton *_back;
    QWidget *_actions;
    QWidget *_body = nullptr;
};
