#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

// The light colour scheme generated from the seed #1F5F5B, and the one style sheet that all
// pages share. Pages take colours from here, never their own.
namespace Theme {

struct Colors
{
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    // What will soon need attention (a document close to its expiry).
    QColor warningContainer;
    QColor onWarningContainer;
    QColor surface;
    QColor surfaceContainer;
    QColor onSurface;
    QColor muted; // onSurfaceVariant
    QColor outline;
    QColor outlineVariant;
    QColor background;
    QColor snackBackground;
    QColor snackText;
    QColor scrim; // behind an in-window dialog
    QColor previewBackground; // around the pages of a print preview
    QColor ink; // text and lines of printed reports
};

const Colors &colors();
// The ground of the pages, also of the window before the theme applies.
inline constexpr QRgb backgroundRgb = 0xFFF5F7F8;

// Palette and style sheet for the whole application.
void apply(QApplication &app);
// The shipped interface font as the application's font. Loading it (with the system's font
// configuration) is a good part of the start-up, and the first screen, a blank frame, shows no
// text: it is applied once that screen is on its way.
void applyFonts(QApplication &app);
// Registers the shipped fonts once; returns the UI font family.
QString uiFontFamily();
QString iconFontFamily();
// Noto Naskh Arabic, the face of the printed reports.
QString reportFontFamily();

// A font of the UI family at a pixel size and weight.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace Theme
