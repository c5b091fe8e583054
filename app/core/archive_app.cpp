#include "archive_app.h"

#include "icons.h"
#include "theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// When a dialog closes, the system gives the keyboard back to the window below it while the
// dialog is still modal; Qt 6.4 then refuses to make that window active and makes none active:
// every key is lost until the clerk minimises the window and brings it back. The window that
// has the system's keyboard is made active once the dialog has gone.
void activateFocusWindow()
{
    QWindow *focused = QGuiApplication::focusWindow();
    if (!focused || QApplication::activeWindow() || QApplication::activeModalWidget()) return;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowHandle() == focused) {
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
            QApplication::setActiveWindow(top);
#else
            top->activateWindow();
#endif
            return;
        }
}

void keepAWindowActive(QApplication &app)
{
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app,
        []() { QMetaObject::invokeMethod(qApp, &activateFocusWindow, Qt::QueuedConnection); });
    // The dialog may go after the system moved the keyboard: checked again when it has.
    QObject::connect(&app, &QApplication::focusChanged, &app, [](QWidget *, QWidget *now) {
        if (!now) QMetaObject::invokeMethod(qApp, &activateFocusWindow, Qt::QueuedConnection);
    });
}

// Keeps every tooltip inside the window it belongs to. Right to left, Qt opens a tooltip on
// the left of the pointer, so near the window's left edge (the header's logout button, a
// card's end buttons) it used to hang outside the window.
class TooltipPlacement : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish || event->type() == QEvent::ToolTipChange)
            nameIconButton(watched);
        if (event->type() != QEvent::Show || !watched->inherits("QTipLabel")) return false;
        auto *tip = static_cast<QWidget *>(watched);
        const QWidget *window = QApplication::activeWindow();
        if (!window) return false;
        const QRect area = window->geometry();
        QRect placed = tip->geometry();
        if (placed.width() > area.width() || placed.height() > area.height()) return false;
        placed.moveLeft(qBound(area.left(), placed.left(), area.right() - placed.width() + 1));
        placed.moveTop(qBound(area.top(), placed.top(), area.bottom() - placed.height() + 1));
        if (placed != tip->geometry()) tip->move(placed.topLeft());
        return false;
    }

private:
    // A button that shows only an icon is named for screen readers by its tooltip, and keeps
    // following it when the tooltip changes (the password's eye).
    static void nameIconButton(QObject *watched)
    {
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->text().isEmpty() || button->toolTip().isEmpty()) return;
        const bool ownName
            = !button->accessibleName().isEmpty() && !button->property("nameFromToolTip").toBool();
        if (ownName) return;
        button->setAccessibleName(button->toolTip());
        button->setProperty("nameFromToolTip", true);
    }
};

// Enter presses a focused button as Space does, as in every Windows program: Qt leaves Enter
// to dialogs' default buttons only, so a focused rail entry or page button did nothing.
class EnterPressesButtons : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible())
            return false;
        button->click();
        return true;
    }
};

// The program's icon is drawn in seven sizes and handed to the window system with each window:
// a sixth of the time to the first window. It is given once the first window has painted.
class IconOnceShown : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()
            || !static_cast<QWidget *>(watched)->isWindow())
            return false;
        qApp->removeEventFilter(this);
        QMetaObject::invokeMethod(
            this,
            [this]() {
                QApplication::setWindowIcon(Icons::applicationIcon());
                deleteLater();
            },
            Qt::QueuedConnection);
        return false;
    }
};

} // namespace

namespace ArchiveApp {

void configure(QApplication &app)
{
    QLocale::setDefault(locale());
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    Theme::apply(app);
    app.installEventFilter(new IconOnceShown(&app));
    app.installEventFilter(new TooltipPlacement(&app));
    app.installEventFilter(new EnterPressesButtons(&app));
    keepAWindowActive(app);
}

void configureTexts(QApplication &app)
{
    // Qt's own texts (standard buttons, dialogs, context menus) in Arabic: shipped in the
    // resources, or the system's copy where the build found none.
    auto *translator = new QTranslator(&app);
    if (translator->load(u":/mizfar/translations/qtbase_ar.qm"_s)
        || translator->load(u"qtbase_ar"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        qWarning() << "Qt's Arabic translations were not found";
    Theme::applyFonts(app);
}

QLocale locale()
{
    // Arabic whatever the system's language. Libya's Arabic writes Western digits, which the
    // program's texts use, with the standard month names; years show without a separator.
    QLocale arabic(QLocale::Arabic, QLocale::Libya);
    arabic.setNumberOptions(QLocale::OmitGroupSeparator);
    return arabic;
}

} // namespace ArchiveApp
