#include "modal_overlay.h"

#include "async.h"
#include "dialog_card.h"
#include "dialogs.h"
#include "theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoroFuture>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

using namespace Qt::StringLiterals;

ModalOverlay::ModalOverlay(QWidget *window, QWidget *panel, Placement placement, bool dismissible)
    : QWidget(window)
    , _panel(panel)
    , _placement(placement)
    , _dismissible(dismissible)
    // The window's own focus child when the keyboard is elsewhere (in a file dialog that is
    // closing).
    , _previousFocus(window->isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget()
                                                                       : window->focusWidget())
    , _promise(std::make_shared<QPromise<DialogResult>>())
{
    setObjectName(QStringLiteral("modalOverlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    _panel->setParent(this);
    _panel->setAutoFillBackground(true);
    window->installEventFilter(this);
    setGeometry(window->rect());
    _promise->start();
}

QCoro::Task<DialogResult> ModalOverlay::run(
    QWidget *context, QWidget *panel, Placement placement, bool dismissible)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window) {
        delete panel;
        co_return DialogResult::Cancelled;
    }
    auto *overlay = new ModalOverlay(window, panel, placement, dismissible);
    QFuture<DialogResult> result = overlay->_promise->future();
    overlay->show();
    overlay->raise();
    overlay->placePanel();
    // The keyboard moves into the panel at once, whether it was opened with the mouse or the
    // keyboard: to its first field, else to its default button, so Enter and Escape reach it
    // and no key reaches the page behind.
    const QList<QWidget *> stops = overlay->focusStops();
    // A question that destroys (delete, discard, restore) starts on its safe answer.
    QWidget *first = overlay->initialFocus();
    for (QWidget *w : stops) {
        if (first) break;
        if (isField(w)) {
            first = w;
            break;
        }
    }
    if (!first) first = overlay->defaultButton();
    if (!first && !stops.isEmpty()) first = stops.first();
    // Opened just as another window (a file dialog) closed, the window may not be active yet;
    // the focus set now is where the keyboard lands when it is.
    if (!window->isActiveWindow()) window->activateWindow();
    if (first)
        first->setFocus(Qt::OtherFocusReason);
    else
        overlay->setFocus();
    co_return co_await result;
}

ModalOverlay::~ModalOverlay()
{
    if (auto promise = std::move(_promise)) {
        promise->addResult(DialogResult::Cancelled);
        promise->finish();
    }
}

ModalOverlay *ModalOverlay::current(const QWidget *window)
{
    if (!window) return nullptr;
    const auto overlays = window->findChildren<ModalOverlay *>(Qt::FindDirectChildrenOnly);
    for (auto it = overlays.crbegin(); it != overlays.crend(); ++it)
        if ((*it)->isVisible()) return *it;
    return nullptr;
}

void ModalOverlay::cancel(const QWidget *inside)
{
    for (QWidget *w = const_cast<QWidget *>(inside); w; w = w->parentWidget()) {
        if (auto *overlay = qobject_cast<ModalOverlay *>(w)) {
            overlay->requestCancel();
            return;
        }
    }
}

void ModalOverlay::finish(const QWidget *inside, DialogResult result)
{
    for (QWidget *w = const_cast<QWidget *>(inside); w; w = w->parentWidget()) {
        if (auto *overlay = qobject_cast<ModalOverlay *>(w)) {
            overlay->close(result);
            return;
        }
    }
}

void ModalOverlay::close(DialogResult result)
{
    if (!_promise) return;
    auto promise = std::move(_promise);
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    // Back where it was before the panel goes, so hiding it does not pass the keyboard on to
    // a neighbour first.
    if (_previousFocus) _previousFocus->setFocus();
    hide();
    deleteLater();
    promise->addResult(result);
    promise->finish();
}

bool ModalOverlay::isField(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
        || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QAbstractItemView *>(widget);
}

QList<QWidget *> ModalOverlay::focusStops() const
{
    QList<QWidget *> stops;
    for (QWidget *w = _panel->nextInFocusChain(); w && w != _panel; w = w->nextInFocusChain()) {
        if (!_panel->isAncestorOf(w)) continue;
        // A widget that hands its focus on (an editable drop-down to its text) is reached
        // through the widget it hands it to; both as stops, Tab would land on the same one
        // again and never get past it.
        if (w->focusProxy()) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(_panel))
            stops.append(w);
    }
    return stops;
}

QWidget *ModalOverlay::initialFocus() const
{
    for (QWidget *w : focusStops())
        if (w->property("initialFocus").toBool()) return w;
    return nullptr;
}

QPushButton *ModalOverlay::defaultButton() const
{
    for (QPushButton *button : _panel->findChildren<QPushButton *>())
        if (button->property("variant").toString() == QStringLiteral("filled")
            && button->isEnabled() && button->isVisibleTo(_panel))
            return button;
    return nullptr;
}

bool ModalOverlay::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab go round the panel's controls and never reach the page behind.
    const QList<QWidget *> stops = focusStops();
    if (stops.isEmpty()) return true;
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype count = stops.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    QWidget *target = stops.at(to);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // A field scrolled out of the panel's view comes into it whole: its row in the scrolled
    // content (a field's frame, not only the first line of its editor).
    QScrollArea *scroll = nullptr;
    for (QWidget *w = target->parentWidget(); w && w != _panel && !scroll; w = w->parentWidget())
        scroll = qobject_cast<QScrollArea *>(w);
    if (scroll && scroll->widget() && scroll->widget()->isAncestorOf(target)) {
        QWidget *whole = target;
        while (whole->parentWidget() != scroll->widget())
            whole = whole->parentWidget();
        scroll->ensureWidgetVisible(whole, 16, 24);
    }
    return true;
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::resizeEvent(QResizeEvent *)
{
    placePanel();
}

void ModalOverlay::placePanel()
{
    const QRect area = rect();
    if (_placement == Placement::StartEdge) {
        const int width = qMin(304, area.width() - 56);
        const QRect logical(0, 0, width, area.height());
        _panel->setGeometry(QStyle::visualRect(layoutDirection(), area, logical));
        return;
    }
    const int margin = 24;
    const int maxWidth = qMax(0, area.width() - 2 * margin);
    const int maxHeight = qMax(0, area.height() - 2 * margin);
    QSize size = _panel->sizeHint().expandedTo(_panel->minimumSizeHint());
    size.setWidth(qMin(qMin(size.width(), maxWidth), _panel->maximumWidth()));
    if (_panel->hasHeightForWidth()) size.setHeight(_panel->heightForWidth(size.width()));
    size.setHeight(qMin(qMin(size.height(), maxHeight), _panel->maximumHeight()));
    QRect r(QPoint(0, 0), size);
    r.moveCenter(area.center());
    _panel->setGeometry(r);
}

void ModalOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::colors().scrim);
}

void ModalOverlay::requestCancel()
{
    // While the question is up, it is the one that answers.
    if (current(parentWidget()) != this) return;
    const auto *card = qobject_cast<const DialogCard *>(_panel);
    if (card && card->hasUnsavedChanges()) {
        launch(askThenCancel(), u"discard question"_s);
        return;
    }
    close(DialogResult::Cancelled);
}

QCoro::Task<> ModalOverlay::askThenCancel()
{
    QPointer<ModalOverlay> self(this);
    const bool discard = co_await confirmDiscard(_panel);
    if (self && discard) close(DialogResult::Cancelled);
}

void ModalOverlay::mousePressEvent(QMouseEvent *event)
{
    if (!_panel->geometry().contains(event->position().toPoint()) && _dismissible) requestCancel();
    event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        requestCancel();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the focused button, or from a field the panel's default button.
        // With the keyboard nowhere in the panel (the window was not yet active when it
        // opened), a question that destroys answers with its safe button, never the default.
        auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        QAbstractButton *target = nullptr;
        if (focused && _panel->isAncestorOf(focused))
            target = focused;
        else if (auto *safe = qobject_cast<QAbstractButton *>(initialFocus()))
            target = safe;
        else
            target = defaultButton();
        if (target && target->isEnabled()) {
            target->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
