#pragma once

#include "data/row.h"
#include "test_home.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

class Navigator;

// Everything a page test needs, made once per test program: a temporary home with its archive
// folder and database, the Arabic right-to-left application set-up, and a window of 1280 × 720
// with a navigation stack, like the program's own.
class AppHarness
{
public:
    // Call from initTestCase.
    static void start();
    // Empties every table but the first administrator (active, with its role again), logs out,
    // removes the session file and the welcome marker, and closes any window left from the
    // last test.
    static void reset();

    // A fresh window holding a navigator; `first` becomes its only page.
    static Navigator *window(QWidget *first, int width = 1280, int height = 720);
    static TestHome &home();

    // Adds an account and returns its row as the database holds it.
    static Row addUser(
        const QString &username, const QString &password, const QString &role, bool active = true);
    static void login(const Row &user);
    static QString archiveFile(const QString &name);
    // Writes `bytes` as the archive's file `stored` (a path below the archive folder, as records
    // store it); gives `stored`.
    static QString store(const QString &stored, const QByteArray &bytes);

    // When MIZFAR_SHOTS names a folder, saves a picture of the widget's window there.
    static void shot(QWidget *widget, const QString &name);
};

class QFileDialog;

// The file dialog now open (Qt's own, as tests ask for), or null.
QFileDialog *openFileDialog();
// Waits for an in-window dialog over `window` and presses its button with that text.
void pressInPanel(QWidget *window, const QString &text);

// The first visible widget of a type and object name inside `root`, or null.
template<typename T> T *findVisible(QWidget *root, const QString &name = {})
{
    for (T *w : root->findChildren<T *>(name))
        if (w->isVisible()) return w;
    return nullptr;
}
