#pragma once

#include "core/page_entry.h"

#include <QCoroTask>
#include <QHash>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The main frame after login: the permitted pages, created once and kept alive, one shown at a
// time under a header with its label, the user's name and the logout button. A navigation
// rail at 900 px and wider (with labels from 1180 px), a drawer below that.
class LoginScreen;

class HomeScreen : public QWidget
{
    Q_OBJECT

public:
    enum class NavigationMode { Drawer, RailIcons, RailLabels };

    explicit HomeScreen(QWidget *parent = nullptr);
    // The login screen that leads here.
    static LoginScreen *loginScreen();

    const QList<PageEntry> &items() const { return _items; }
    int selected() const { return _selected; }
    void select(int index);
    QWidget *page(const QString &key) const;
    QWidget *currentPage() const;
    NavigationMode navigationMode() const { return _mode; }
    static NavigationMode modeForWidth(int width);

    // Opens the drawer (narrow windows); completes when it closes.
    QCoro::Task<> openDrawer();
    QCoro::Task<> logout();
    // F6: from the navigation to the page, or back.
    void switchPane();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildRail();
    void applyMode();
    QToolButton *navButton(const PageEntry &item, int index, QWidget *parent);
    static void markCurrent(QToolButton *button, bool current);

    QList<PageEntry> _items;
    int _selected = 0;
    NavigationMode _mode = NavigationMode::RailLabels;
    QWidget *_rail = nullptr;
    QWidget *_railLine = nullptr;
    QList<QToolButton *> _railButtons;
    QToolButton *_menuButton;
    QLabel *_title;
    QLabel *_userName;
    QToolButton *_logout;
    QStackedWidget *_pages;
    QHash<QString, QWidget *> _pageByKey;
};
