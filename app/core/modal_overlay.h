#pragma once

#include "dialog_result.h"

#include <QCoroTask>
#include <QPointer>
#include <QPromise>
#include <QWidget>
#include <memory>

// A modal layer inside the main window: a dimming scrim over everything and one panel on it
// (a dialog card in the centre, or a drawer at the start side). Escape, or a click on the scrim
// when the panel allows it, closes it as cancelled. Being part of the window, it never
// blocks the event loop and always lays out right to left with the rest.
class QPushButton;

class ModalOverlay : public QWidget
{
    Q_OBJECT

public:
    enum class Placement { Center, StartEdge };

    // Shows `panel` over the window of `context` and completes with the result the panel is
    // closed with. The overlay takes ownership of the panel.
    static QCoro::Task<DialogResult> run(QWidget *context, QWidget *panel,
        Placement placement = Placement::Center, bool dismissible = true);
    // Closes the overlay that holds `inside` with `result`.
    static void finish(const QWidget *inside, DialogResult result);
    // Cancels the dialog holding `inside` as Escape does: asking first when it holds what
    // closing would lose.
    static void cancel(const QWidget *inside);
    // The overlay currently shown over this window, if any (the topmost).
    static ModalOverlay *current(const QWidget *window);

    // An overlay that goes away with its window (a logout, a restore) answers Cancelled, so the
    // step that waits for it ends instead of reading an answer that never came.
    ~ModalOverlay() override;

    QWidget *panel() const { return _panel; }
    void close(DialogResult result);
    // Closes as cancelled (Escape, a click beside the panel), after asking "تجاهل التغييرات؟"
    // when the panel holds data that would be lost.
    void requestCancel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ModalOverlay(QWidget *window, QWidget *panel, Placement placement, bool dismissible);

    // The panel's controls that Tab visits, in order.
    QList<QWidget *> focusStops() const;
    // The emphasised (filled) button that Enter presses from a field.
    QPushButton *defaultButton() const;
    // The panel's safe answer, when it names one (DialogCard::setInitialFocus).
    QWidget *initialFocus() const;
    static bool isField(const QWidget *widget);
    void placePanel();

    QCoro::Task<> askThenCancel();

    QWidget *_panel;
    Placement _placement;
    bool _dismissible;
    QPointer<QWidget> _previousFocus;
    std::shared_ptr<QPromise<DialogResult>> _promise;
};
