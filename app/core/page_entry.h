#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// One page of the home screen, declared once by the feature folder that owns it: the key the
// role table names it by ("dashboard"), its place in the navigation, its Arabic label and
// icon, the roles that see it besides the administrator (who sees every page), and how to
// make it. The shell collects them; the navigation's order and the role table come from here.
struct PageEntry
{
    QString key;
    int place = 0;
    QString label;
    QString icon;
    QStringList roles;
    std::function<QWidget *()> create;
};
