/*
 * Builds the frame a signed-in user works in: a rail or drawer of entries beside a stack that
 * holds one widget per permitted page. The entries are read once, in the constructor, and an index
 * into that list ties together the rail button, the drawer button, the title and the page;
 * select() changes all but the drawer. The width picks the navigation mode in resizeEvent(), and
 * applyMode() turns the mode into what is visible. Logging out goes through the audit record, the
 * stored session and the navigator, in that order.
 */
#include "home_screen.h"

#include "access/login_screen.h"
#include "core/async.h"
#include "core/connection_indicator.h"
#include "core/elided_label.h"
#include "core/icons.h"
#include "core/modal_overlay.h"
#include "core/navigator.h"
#include "core/page_links.h"
#include "core/page_shell.h"
#include "core/read_text.h"
#include "core/theme.h"
#include "correspondence/book_form_dialog.h"
#include "data/app_database.h"
#include "data/session.h"
#include "data/session_store.h"
#include "pages.h"
#include "reading/reading_queue.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCoroFuture>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel *logoCircle(int diameter, int iconSize)
{
    return Icons::badge(u"inventory_2"_s, diameter, iconSize);
}

QFrame *line(bool vertical)
{
    auto *f = new QFrame;
    f->setProperty(vertical ? "vdivider" : "divider", true);
    return f;
}

} // namespace

// Rail buttons are marked again at each selection, drawer buttons once as they are made. The
// description carries the mark to a screen reader, which cannot see the styling.
void HomeScreen::markCurrent(QToolButton *button, bool current)
{
    button->setProperty("current", current);
    button->setAccessibleDescription(current ? u"الصفحة المعروضة"_s : u"صفحة"_s);
    // The style sheet reads the property only when the widget is polished again.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

// Hands over a factory, not a finished screen: the constructor reads the user's name and the
// permitted pages from the session, so a home screen made before the login would be filled for the
// wrong session.
LoginScreen *HomeScreen::loginScreen()
{
    return new LoginScreen([] { return new HomeScreen; });
}

// The order matters: buildRail() fills the rail buttons that select() marks, the pages must be in
// the stack before select(0) shows one, and applyMode() uses the rail, its line and the menu
// button without checking them for null.
HomeScreen::HomeScreen(QWidget *parent)
    : QWidget(parent)
    , _items(Pages::visible())
    , _menuButton(new QToolButton)
    , _title(new QLabel)
    , _userName(new ElidedLabel(Session::userName()))
    , _logout(new QToolButton)
    , _pages(new QStackedWidget)
{
    setObjectName(u"homeScreen"_s);
    // Where a session ends (a logout, a restore from the backup page): a new login.
    Navigator::setSessionStart([] { return loginScreen(); });
    setProperty("pageBackground", true);
    // A QWidget subclass does not paint a style sheet's background by itself; this attribute makes
    // it.
    setAttribute(Qt::WA_StyledBackground);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buildRail();
    row->addWidget(_rail);
    _railLine = line(true);
    row->addWidget(_railLine);

    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    auto *header = new QWidget;
    header->setObjectName(u"homeHeader"_s);
    header->setFixedHeight(64);
    header->setAttribute(Qt::WA_StyledBackground);
    // The selector names the header, so the labels and buttons inside it do not take the
    // background too.
    header->setStyleSheet(
        u"QWidget#homeHeader { background: %1; }"_s.arg(Theme::colors().background.name()));
    auto *bar = new QHBoxLayout(header);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(8);
    _menuButton->setObjectName(u"menuButton"_s);
    _menuButton->setIcon(Icons::icon(u"menu"_s, Theme::colors().onSurface));
    _menuButton->setIconSize(QSize(24, 24));
    _menuButton->setToolTip(u"القائمة"_s);
    connect(
        _menuButton, &QToolButton::clicked, this, [this]() { launch(openDrawer(), u"drawer"_s); });
    bar->addWidget(_menuButton);
    _title->setObjectName(u"homeTitle"_s);
    _title->setFont(Theme::font(20, QFont::Bold));
    // The page's short title keeps its room; a long user name gives way first.
    _title->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    bar->addWidget(_title);
    bar->addStretch(1);
    // While the attachments are read, how far, with a pause.
    if (ReadingQueue *queue = ReadingQueue::current())
        bar->addWidget(new ReadingIndicator(queue, header));
    // On the office's server: that it is, and whether it answers.
    if (AppDatabase::instance().server()) bar->addWidget(new ConnectionIndicator(header));
    _userName->setObjectName(u"homeUser"_s);
    _userName->setFont(Theme::font(14, QFont::DemiBold));
    bar->addWidget(_userName);
    _logout->setObjectName(u"logoutButton"_s);
    _logout->setIcon(Icons::icon(u"logout"_s, Theme::colors().onSurface));
    _logout->setIconSize(QSize(22, 22));
    _logout->setToolTip(u"تسجيل الخروج"_s);
    connect(_logout, &QToolButton::clicked, this, [this]() { launch(logout(), u"logout"_s); });
    bar->addWidget(_logout);
    column->addWidget(header);

    // Every permitted page is made now and kept: switching never reloads or resets a page.
    for (const PageEntry &item : _items) {
        QWidget *page = item.create();
        page->setProperty("navKey", item.key);
        // Keys must be unique: a second page with the same key would replace the first here, and
        // the first would stay in the stack with nothing leading to it.
        _pageByKey.insert(item.key, page);
        _pages->addWidget(page);
    }
    // The message becomes the stack's only widget and so the one shown; the rail and the menu
    // button stay hidden in this case.
    if (_items.isEmpty()) {
        auto *none = new QLabel(u"لا توجد صفحات متاحة لهذا الحساب. يرجى مراجعة مدير النظام."_s);
        none->setObjectName(u"noPagesMessage"_s);
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        none->setFont(Theme::font(16, QFont::DemiBold));
        _pages->addWidget(none);
    }
    column->addWidget(_pages, 1);
    row->addLayout(column, 1);

    select(0);
    // Needed although resizeEvent() calls it too: that happens only when the mode changes, and
    // _mode starts as RailLabels, so a window opened at 1300 px would otherwise never have its
    // mode applied.
    applyMode();
    // Pages open one another by key, as the navigation would.
    QPointer<HomeScreen> self(this);
    // The opener is kept outside this screen and can outlive it, so it holds a guarded pointer and
    // answers null once the screen is gone. It searches only the permitted entries: any other key
    // gives null and leaves the selection as it was.
    PageLinks::setOpener([self](const QString &key) -> QWidget * {
        if (!self) return nullptr;
        for (int i = 0; i < self->_items.size(); ++i)
            if (self->_items.at(i).key == key) {
                self->select(i);
                return self->page(key);
            }
        return nullptr;
    });
    BookFormDialog::openFromLinks();

    // F6 moves between the navigation and the page, as between the panes of a Windows
    // program, so the keyboard need not walk every entry of the rail to reach the page.
    auto *panes = new QShortcut(QKeySequence(Qt::Key_F6), this);
    panes->setContext(Qt::WidgetWithChildrenShortcut);
    connect(panes, &QShortcut::activated, this, &HomeScreen::switchPane);
}

// Decides by where the keyboard is now: outside the navigation it goes there, inside it goes to
// the page. With nothing focused it counts as outside.
void HomeScreen::switchPane()
{
    QWidget *focused = QApplication::focusWidget();
    // The menu button is named separately because it sits in the header, not in the rail.
    const bool inNavigation
        = focused && ((_rail && _rail->isAncestorOf(focused)) || focused == _menuButton);
    if (!inNavigation) {
        // With the rail hidden, the menu button stands for the navigation; it gets the focus, but
        // the drawer is not opened. Otherwise the entry of the shown page gets it, and the range
        // check covers an account without entries.
        if (_mode == NavigationMode::Drawer) {
            _menuButton->setFocus(Qt::ShortcutFocusReason);
        } else if (_selected >= 0 && _selected < _railButtons.size()) {
            _railButtons[_selected]->setFocus(Qt::ShortcutFocusReason);
        }
        return;
    }
    QWidget *page = _pages->currentWidget();
    // The focus chain is a ring through the whole window, so the walk ends when it comes back to
    // the page, and widgets outside the page are passed over. If none qualifies, the focus stays
    // where it is.
    if (!page) return;
    // The page's first control that takes the keyboard.
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()
            && w->isVisible()) {
            w->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

// Serves the rail and the drawer alike; the caller sets the button style and the mark. The index
// stays valid because _items is not changed after construction.
QToolButton *HomeScreen::navButton(const PageEntry &item, int index, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(u"nav_"_s + item.key);
    button->setProperty("nav", true);
    // Not a check box: to a screen reader an entry is a button whose one action opens its page
    // (a checkable one would offer "Toggle", which flips a mark and opens nothing). The page
    // on screen is marked by the "current" property and named in the description.
    button->setAccessibleName(item.label);
    button->setIcon(Icons::icon(item.icon, Theme::colors().onSurface));
    button->setIconSize(QSize(24, 24));
    button->setText(item.label);
    button->setToolTip(item.label);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(48);
    connect(button, &QToolButton::clicked, this, [this, index]() { select(index); });
    return button;
}

// Called once, before the first select(). The logo stays outside the scroll area, so only the
// entries move.
void HomeScreen::buildRail()
{
    _rail = new QWidget;
    _rail->setObjectName(u"navigationRail"_s);
    auto *v = new QVBoxLayout(_rail);
    v->setContentsMargins(12, 16, 12, 16);
    v->setSpacing(14);
    v->addWidget(logoCircle(48, 26), 0, Qt::AlignHCenter);
    // The entries scroll in a low window (a laptop at 125 %): the rail never makes the window
    // taller than the screen.
    auto *entries = new QWidget;
    entries->setObjectName(u"navigationEntries"_s);
    auto *list = new QVBoxLayout(entries);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    for (int i = 0; i < _items.size(); ++i) {
        QToolButton *button = navButton(_items[i], i, entries);
        _railButtons.append(button);
        list->addWidget(button);
    }
    // Takes the spare height, so the entries stay together at the top in a tall window.
    list->addStretch(1);
    v->addWidget(verticalScrollArea(entries), 1);
}

// Each limit belongs to the wider mode: 899 gives the drawer, 900 and 1179 the icons, 1180 the
// labels.
HomeScreen::NavigationMode HomeScreen::modeForWidth(int width)
{
    if (width < 900) return NavigationMode::Drawer;
    return width >= 1180 ? NavigationMode::RailLabels : NavigationMode::RailIcons;
}

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const NavigationMode mode = modeForWidth(width());
    // Dragging the window from 950 to 1100 px stays within RailIcons, so nothing is restyled on
    // the way.
    if (mode != _mode) {
        _mode = mode;
        applyMode();
    }
}

// The rail and the menu button exclude each other, and without entries both are hidden, since
// there is nothing to open.
void HomeScreen::applyMode()
{
    const bool rail = _mode != NavigationMode::Drawer;
    _rail->setVisible(rail && !_items.isEmpty());
    _railLine->setVisible(rail && !_items.isEmpty());
    _menuButton->setVisible(!rail && !_items.isEmpty());
    const bool labels = _mode == NavigationMode::RailLabels;
    for (QToolButton *button : _railButtons)
        button->setToolButtonStyle(labels ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    // With the 12 px margins on both sides, 80 leaves 56 px for the icon buttons and 232 leaves
    // 208 px for those with labels.
    _rail->setFixedWidth(labels ? 232 : 80);
}

// An index out of range opens the first page instead of being ignored: with eleven entries, both
// -1 and 11 become 0.
void HomeScreen::select(int index)
{
    if (index < 0 || index >= _items.size()) index = 0;
    _selected = index;
    if (_items.isEmpty()) {
        _title->setText(QString());
        return;
    }
    _title->setText(_items[index].label);
    _pages->setCurrentWidget(_pageByKey.value(_items[index].key));
    // Goes over all buttons, not just the new one, so the former page loses its mark.
    for (int i = 0; i < _railButtons.size(); ++i)
        markCurrent(_railButtons[i], i == index);
}

// Null when the key is unknown or its page is not permitted to this account.
QWidget *HomeScreen::page(const QString &key) const
{
    return _pageByKey.value(key);
}

// For an account without pages this is the message label, which has no key.
QWidget *HomeScreen::currentPage() const
{
    return _pages->currentWidget();
}

// The drawer is made anew at each opening, so its mark comes from the current _selected and need
// not be kept up to date by select().
QCoro::Task<> HomeScreen::openDrawer()
{
    auto *drawer = new QFrame;
    drawer->setObjectName(u"navigationDrawer"_s);
    drawer->setStyleSheet(
        u"QFrame#navigationDrawer { background: %1; border-top-left-radius: 16px; border-bottom-left-radius: 16px; }"_s
            .arg(Theme::colors().surface.name()));
    auto *v = new QVBoxLayout(drawer);
    v->setContentsMargins(12, 20, 12, 16);
    v->setSpacing(4);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(logoCircle(48, 26));
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    auto *title = new QLabel(u"نظام الإدارة والأرشفة"_s);
    title->setFont(Theme::font(16, QFont::Bold));
    auto *user = new ElidedLabel(Session::userName());
    user->setObjectName(u"drawerUser"_s);
    user->setProperty("muted", true);
    names->addWidget(title);
    names->addWidget(user);
    head->addLayout(names, 1);
    v->addLayout(head);
    v->addSpacing(8);
    v->addWidget(line(false));
    v->addSpacing(8);
    for (int i = 0; i < _items.size(); ++i) {
        QToolButton *button = navButton(_items[i], i, drawer);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        markCurrent(button, i == _selected);
        // The second connection on this button: Qt calls slots in the order they were connected,
        // so select() from navButton() has changed the page before the drawer closes.
        connect(button, &QToolButton::clicked, drawer,
            [drawer]() { ModalOverlay::finish(drawer, DialogResult::Accepted); });
        v->addWidget(button);
    }
    v->addStretch(1);
    co_await ModalOverlay::run(this, drawer, ModalOverlay::Placement::StartEdge);
}

// The screen may be destroyed while the coroutine waits, so it is touched again only after the
// guard has been checked.
QCoro::Task<> HomeScreen::logout()
{
    QPointer<HomeScreen> self(this);
    try {
        // Written while the session is still set, so it names the leaving user.
        co_await AppDatabase::instance().audit(
            u"تسجيل خروج"_s, u"المستخدمون"_s, Session::userId(), u"تسجيل خروج"_s);
    } catch (const std::exception &e) {
        // Without its audit record the logout does not happen: the stored session is kept and this
        // screen stays open.
        qWarning() << "logout stopped: the audit record could not be written:" << e.what();
        co_return;
    }
    co_await SessionStore::clear();
    if (!self) co_return;
    // Comes last, since ending the session takes this screen away; the login that follows is the
    // one registered in the constructor.
    if (Navigator *nav = Navigator::of(this)) nav->endSession();
}
