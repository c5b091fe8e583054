/*
 * Shows a two-page welcome and runs a completion action when the user agrees on the last page.
 * PagedView holds the pages side by side and slides them by a fractional position; buttons, arrow
 * keys, sideways wheel movement and drags all end in its goTo(). That announces the new page
 * through currentPageChanged, from which the dots and the button labels follow. Direction is
 * worked out for right-to-left and left-to-right layouts alike, and a busy flag holds back the
 * buttons and arrow keys while the completion runs.
 */
#include "welcome_screen.h"

#include "core/async.h"
#include "core/button.h"
#include "core/credit_card.h"
#include "core/credits.h"
#include "core/icons.h"
#include "core/page_shell.h"
#include "core/spinner.h"
#include "core/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

// Returns the scroll area around the page, not the page itself. The equal stretches at top and
// bottom centre the content while there is room, and the scroll area takes over when there is not.
QWidget *introPage()
{
    const Theme::Colors &c = Theme::colors();
    auto *page = new QWidget;
    page->setObjectName(u"welcomeIntroPage"_s);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(28, 12, 28, 12);
    v->setSpacing(10);
    v->addStretch(1);
    v->addWidget(Icons::badge(u"inventory_2"_s, 104, 52, c.primaryContainer, c.onPrimaryContainer),
        0, Qt::AlignHCenter);
    auto *title = new QLabel(u"مرحباً بك في نظام الأرشفة الإدارية"_s);
    title->setFont(Theme::font(28, QFont::ExtraBold));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    v->addWidget(title);
    v->addWidget(centredText(
        u"نظام متكامل لإدارة وأرشفة الكتب الواردة والصادرة وبيانات الموظفين والوثائق الإدارية، مع البحث والتقارير والصلاحيات والنسخ الاحتياطي."_s,
        16, QFont::Normal, c.muted));
    v->addSpacing(6);
    v->addWidget(ideaCreditCard());
    v->addWidget(developerCreditCard());
    v->addStretch(1);
    return verticalScrollArea(page);
}

// Built like introPage(), with the notice in a framed box. The title and both texts come from
// FreeProgram, so the wording is changed there.
QWidget *freePage()
{
    const Theme::Colors &c = Theme::colors();
    auto *page = new QWidget;
    page->setObjectName(u"welcomeFreePage"_s);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(28, 24, 28, 24);
    v->setSpacing(16);
    v->addStretch(1);
    v->addWidget(
        Icons::badge(u"volunteer_activism"_s, 110, 54, c.tertiaryContainer, c.onTertiaryContainer),
        0, Qt::AlignHCenter);
    auto *title = new QLabel(FreeProgram::title);
    title->setFont(Theme::font(28, QFont::Black));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    v->addWidget(title);

    auto *box = new QFrame;
    box->setObjectName(u"freeBox"_s);
    // The selector names the box because QLabel is itself a QFrame: a plain QFrame rule would draw
    // the border round the labels inside as well.
    box->setStyleSheet(
        u"QFrame#freeBox { background: rgba(236, 242, 240, 0.6); border: 1px solid %1; border-radius: 20px; }"_s
            .arg(c.outlineVariant.name()));
    auto *bv = new QVBoxLayout(box);
    bv->setContentsMargins(22, 22, 22, 22);
    bv->setSpacing(12);
    auto *money = new QLabel;
    money->setPixmap(Icons::pixmap(u"money_off"_s, 42, c.primary));
    money->setAlignment(Qt::AlignCenter);
    bv->addWidget(money);
    bv->addWidget(centredText(FreeProgram::notice, 18, QFont::Bold, c.onSurface));
    v->addWidget(box);
    v->addWidget(centredText(FreeProgram::feeNote, 15, QFont::Normal, c.muted));
    v->addStretch(1);
    return verticalScrollArea(page);
}

} // namespace

// PagedView ---------------------------------------------------------------------------------

PagedView::PagedView(QWidget *parent)
    : QWidget(parent)
    , _animation(this, "position")
{
    setObjectName(u"welcomePages"_s);
    _animation.setEasingCurve(QEasingCurve::InOutCubic);
}

// Takes ownership of the page. Mouse and wheel events go to the innermost widget under the
// pointer, so the filter is put on each descendant too. Widgets added to the page after this call
// are not covered, so pass a page that is complete.
void PagedView::addPage(QWidget *page)
{
    page->setParent(this);
    _pages.append(page);
    page->installEventFilter(this);
    for (QWidget *child : page->findChildren<QWidget *>())
        child->installEventFilter(this);
    placePages();
}

// The page number is clamped, so callers may ask for one before the first or after the last; at
// least one page must have been added. _current and the signal change at once, before the slide
// begins, so listeners see the target page and not the one still visible.
void PagedView::goTo(int page, int durationMs)
{
    page = qBound(0, page, count() - 1);
    if (page != _current) {
        _current = page;
        emit currentPageChanged(page);
    }
    // A slide in progress is stopped where it is, and the new one starts from _position, so quick
    // presses don't make the pages jump.
    _animation.stop();
    if (durationMs <= 0) {
        setPosition(page);
        return;
    }
    _animation.setDuration(durationMs);
    _animation.setStartValue(_position);
    _animation.setEndValue(qreal(page));
    _animation.start();
}

// The animation writes here through the "position" property on each tick. The value is in pages:
// 0.5 is halfway between the first and the second.
void PagedView::setPosition(qreal position)
{
    _position = position;
    placePages();
}

void PagedView::resizeEvent(QResizeEvent *)
{
    placePages();
}

// Places pages in left-to-right terms and lets visualRect mirror them. With a width of 800 and
// position 0.25, page 0 is at -200 and page 1 at 600; right to left these become 200 and -600, so
// the next page comes in from the left.
void PagedView::placePages()
{
    const int w = width();
    for (int i = 0; i < _pages.size(); ++i) {
        const int logicalX = int((i - _position) * w);
        const QRect logical(logicalX, 0, w, height());
        _pages[i]->setGeometry(QStyle::visualRect(layoutDirection(), rect(), logical));
    }
}

void PagedView::step(int delta)
{
    goTo(_current + delta, 300);
}

// Reached directly and from eventFilter(), so both share one running total.
void PagedView::wheelEvent(QWheelEvent *event)
{
    // Horizontal gestures page; vertical ones are left to the page's own scrolling.
    const int dx = event->angleDelta().x();
    if (dx == 0) {
        event->ignore();
        return;
    }
    // Small movements add up until they reach 120, so eight deltas of 15 turn one page. Movement
    // the other way takes away from the total.
    _wheel += dx;
    if (qAbs(_wheel) >= 120) {
        // A gesture towards the start side reveals the page after the current one.
        const bool towardsLeft = _wheel > 0;
        const bool forward = layoutDirection() == Qt::RightToLeft ? towardsLeft : !towardsLeft;
        // The total starts again from zero and any excess is dropped, so one event turns one page
        // at most.
        _wheel = 0;
        step(forward ? 1 : -1);
    }
    event->accept();
}

// Watches the pages and their descendants, since those receive the input before this widget does.
bool PagedView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->angleDelta().x() != 0) {
            // The event is accepted and swallowed, so neither the scroll area below nor a parent
            // handles the same sideways movement again.
            wheelEvent(wheel);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Global coordinates are used because widget coordinates would depend on which child
        // received the event. The press is passed on, so the controls on the page still work.
        _dragStart = mouse->globalPosition().toPoint();
        _dragging = true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (_dragging) {
            // An ignored mouse event travels up through the parents and meets this filter at each
            // one. Clearing the flag at the first release makes one drag turn one page.
            _dragging = false;
            const int dx = mouse->globalPosition().toPoint().x() - _dragStart.x();
            // Shorter movements count as clicks: 60 pixels do nothing, 61 turn the page. In a
            // left-to-right layout dx = -80 goes forward; right to left it goes back.
            if (qAbs(dx) > 60) {
                // Dragging the content towards the end side brings the next page in.
                const bool towardsLeft = dx < 0;
                const bool forward
                    = layoutDirection() == Qt::RightToLeft ? !towardsLeft : towardsLeft;
                step(forward ? 1 : -1);
            }
        }
        break;
    }
    default:
        break;
    }
    Q_UNUSED(watched);
    return false;
}

// PageDots ----------------------------------------------------------------------------------

PageDots::PageDots(int count, QWidget *parent)
    : QWidget(parent)
    , _count(count)
{
    setObjectName(u"pageDots"_s);
    // The animation carries no colour or size, just progress from 0 to 1; each tick asks for a
    // repaint and paintEvent() works out the rest.
    _animation.setDuration(250);
    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this]() { update(); });
}

// The page being left is remembered so that its pill can shrink while the new one grows. Naming
// the current page again must not restart the animation.
void PageDots::setCurrent(int page)
{
    if (page == _current) return;
    _previous = _current;
    _current = page;
    _animation.stop();
    _animation.start();
}

QSize PageDots::sizeHint() const
{
    // One pill of 26, the other dots of 9, and gaps of 7: two pages need 26 + 16 = 42. The width
    // also holds during a change, as one dot gains what the other loses.
    return {26 + (_count - 1) * (9 + 7), 12};
}

void PageDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // When nothing is running the change counts as finished; this also gives the first page its
    // full pill before any change has happened.
    const qreal t = _animation.state() == QAbstractAnimation::Running
        ? _animation.currentValue().toDouble()
        : 1.0;
    const QColor active = Theme::colors().primary;
    const QColor idle = Theme::colors().outlineVariant;
    qreal x = 0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < _count; ++i) {
        qreal amount = 0; // 1 = fully the current pill
        if (i == _current)
            amount = t;
        else if (i == _previous && _previous != _current)
            amount = 1 - t;
        // At t = 0.25 the growing dot is 13.25 wide and the shrinking one 21.75, together 35 as at
        // rest. The colour is mixed by the same amount.
        const qreal w = 9 + (26 - 9) * amount;
        QColor colour;
        colour.setRgbF(idle.redF() + (active.redF() - idle.redF()) * amount,
            idle.greenF() + (active.greenF() - idle.greenF()) * amount,
            idle.blueF() + (active.blueF() - idle.blueF()) * amount);
        // x runs from the start side; right to left it is measured from the right edge instead.
        const qreal left = rtl ? width() - x - w : x;
        const QRectF r(left, (height() - 9) / 2.0, w, 9);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(r, 4.5, 4.5);
        x += w + 7;
    }
}

// WelcomeScreen -----------------------------------------------------------------------------

WelcomeScreen::WelcomeScreen(Completion onComplete, QWidget *parent)
    : QWidget(parent)
    , _onComplete(std::move(onComplete))
    , _card(new QFrame)
    , _pages(new PagedView)
    , _dots(new PageDots(2))
    , _previous(new Button(Icons::icon(u"arrow_forward"_s), u"السابق"_s))
    , _main(new BusyButton(Icons::icon(u"arrow_back"_s, Theme::colors().onPrimary), u"التالي"_s))
{
    setObjectName(u"welcomeScreen"_s);
    setProperty("pageBackground", true);
    setAttribute(Qt::WA_StyledBackground);
    _card->setProperty("card", true);
    _card->setMaximumWidth(920);
    auto *outer = new QHBoxLayout(this);
    outer->addWidget(_card);

    auto *v = new QVBoxLayout(_card);
    v->setContentsMargins(8, 8, 8, 18);
    v->setSpacing(12);
    // Both pages must be in before updateButtons() below, which compares the current page with the
    // count. The number given to PageDots has to match the pages added here.
    _pages->addPage(introPage());
    _pages->addPage(freePage());
    v->addWidget(_pages, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 0, 20, 0);
    bottom->addWidget(_dots, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    _previous->setObjectName(u"previousButton"_s);
    _previous->setProperty("variant", u"text"_s);
    _main->setObjectName(u"mainButton"_s);
    _main->setProperty("variant", u"filled"_s);
    bottom->addWidget(_previous);
    bottom->addSpacing(10);
    bottom->addWidget(_main);
    v->addLayout(bottom);

    connect(_previous, &QPushButton::clicked, this, [this]() {
        if (!_busy) _pages->goTo(_pages->currentPage() - 1, 300);
    });
    connect(_main, &QPushButton::clicked, this, [this]() { launch(_next(), u"welcome"_s); });
    // Enter presses the focused button, as Space does; the keyboard starts on "التالي", so
    // Enter alone walks through the pages.
    _previous->setAutoDefault(true);
    _main->setAutoDefault(true);
    setFocusProxy(_main);
    // The arrows turn the pages, mirrored for right to left: the left arrow goes on.
    const auto page = [this](Qt::Key key, int step) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        // The arrows work while the focus is on this screen or on anything inside it.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step]() {
            const int target = _pages->currentPage() + step;
            // The range is tested although goTo() clamps, so an arrow at either end does nothing
            // instead of starting a slide to the same page.
            if (!_busy && target >= 0 && target < _pages->count()) _pages->goTo(target, 300);
        });
    };
    // The direction is read once, here, so the arrow keys keep the meaning they had when the
    // screen was built.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    page(Qt::Key_Left, rtl ? 1 : -1);
    page(Qt::Key_Right, rtl ? -1 : 1);
    connect(_pages, &PagedView::currentPageChanged, this, [this](int page) {
        _dots->setCurrent(page);
        updateButtons();
    });
    // The signal fires on a change of page, so the first page's buttons have to be set by hand.
    updateButtons();
}

int WelcomeScreen::currentPage() const
{
    return _pages->currentPage();
}

QPushButton *WelcomeScreen::previousButton() const
{
    return _previous;
}

QPushButton *WelcomeScreen::mainButton() const
{
    return _main;
}

// The margin round the card is 32 from a width of 760 upwards and 18 below it, which leaves a
// narrow window more room for the text.
void WelcomeScreen::resizeEvent(QResizeEvent *)
{
    const int margin = width() >= 760 ? 32 : 18;
    layout()->setContentsMargins(margin, margin, margin, margin);
}

// Run after each page change. It reads _busy too, so a page turned by a drag while the completion
// runs does not enable the back button again.
void WelcomeScreen::updateButtons()
{
    const bool last = _pages->currentPage() == _pages->count() - 1;
    _previous->setVisible(last);
    _previous->setEnabled(!_busy);
    _main->setText(last ? u"أوافق وأبدأ"_s : u"التالي"_s);
    // Right to left, "onward" points left and "back" points right.
    _main->setIdleIcon(
        Icons::icon(last ? u"check_circle"_s : u"arrow_back"_s, Theme::colors().onPrimary));
}

void WelcomeScreen::setBusy(bool busy)
{
    _busy = busy;
    _main->setBusy(busy);
    _previous->setEnabled(!busy);
}

// Turning the page needs no waiting: goTo() starts the slide and returns. On the last page the
// busy flag keeps the completion from being started a second time while it runs.
QCoro::Task<> WelcomeScreen::_next()
{
    if (_pages->currentPage() < _pages->count() - 1) {
        _pages->goTo(_pages->currentPage() + 1, 350);
        co_return;
    }
    if (_busy) co_return;
    QPointer<WelcomeScreen> self(this);
    setBusy(true);
    // Calling an empty std::function throws, so a screen built without a completion skips it. The
    // completion may also remove this screen, hence the check that follows.
    if (_onComplete) co_await _onComplete();
    if (!self) co_return;
    setBusy(false);
}
