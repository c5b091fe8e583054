#pragma once

#include "data/page_key.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;

// One entry of the home screen's navigation: the page that Session::can is asked about,
// its label and icon, and how to create its page.
struct NavItem
{
    PageKey page;
    QString label;
    QString icon;
    std::function<QWidget *()> create;

    QString key() const { return PageKeys::name(page); }

    // The eleven entries in their fixed order. Entries whose page is not part of the program
    // yet have no `create` and are never offered.
    static const QList<NavItem> &all();
    // The entries the current session may open, in order.
    static QList<NavItem> visible();
};
