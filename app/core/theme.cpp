/*
 * Supplies the colours, fonts and style sheet that give the application its look. The colour table
 * and the font families are worked out on the first call and then kept in function-local statics.
 * apply() reads the table twice, once for the palette and once for the tokens of the style sheet,
 * so a colour changed in the table reaches both. font() copies the application's font, so it gives
 * the shipped family once applyFonts() has run.
 */
#include "theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPalette>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace Theme {

// The same object is returned on later calls, so a caller may keep the reference. The initialisers
// must stand in the order in which Colors declares its fields; a field left out would be an
// invalid QColor. The scrim alone is translucent: an alpha of 82 out of 255 is about 32 %.
const Colors &colors()
{
    // Tones of the seed's hue in the light scheme, as a tonal palette gives them.
    static const Colors c {
        .primary = QColor(0x1F, 0x5F, 0x5B),
        .onPrimary = QColor(Qt::white),
        .primaryContainer = QColor(0xB4, 0xEC, 0xE5),
        .onPrimaryContainer = QColor(0x00, 0x20, 0x1E),
        .secondaryContainer = QColor(0xCC, 0xE8, 0xE4),
        .onSecondaryContainer = QColor(0x05, 0x1F, 0x1D),
        .tertiaryContainer = QColor(0xCF, 0xE5, 0xFF),
        .onTertiaryContainer = QColor(0x00, 0x1D, 0x33),
        .error = QColor(0xBA, 0x1A, 0x1A),
        .onError = QColor(Qt::white),
        .errorContainer = QColor(0xFF, 0xDA, 0xD6),
        .onErrorContainer = QColor(0x41, 0x00, 0x02),
        .warningContainer = QColor(0xFF, 0xDD, 0xB3),
        .onWarningContainer = QColor(0x29, 0x18, 0x00),
        .surface = QColor(Qt::white),
        .surfaceContainer = QColor(0xEC, 0xF2, 0xF0),
        .onSurface = QColor(0x19, 0x1C, 0x1C),
        .muted = QColor(0x3F, 0x49, 0x48),
        .outline = QColor(0x6F, 0x79, 0x78),
        .outlineVariant = QColor(0xBE, 0xC9, 0xC7),
        .background = QColor(backgroundRgb),
        .snackBackground = QColor(0x2D, 0x31, 0x31),
        .snackText = QColor(0xEF, 0xF1, 0xF0),
        .scrim = QColor(0, 0, 0, 82),
        .previewBackground = QColor(0xE3, 0xE7, 0xE6),
        .ink = QColor(Qt::black),
    };
    return c;
}

namespace {

// The first font added also starts the font database, which the first window needs anyway.
QString addFonts(std::initializer_list<const char *> files)
{
    // Stays empty when none of the files can be added.
    QString family;
    for (const char *file : files) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        // An id of -1 means the file could not be added. The first one that loads names the
        // family; the files after it are still registered, so that their weights can be used.
        if (id >= 0 && family.isEmpty())
            family = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    return family;
}

// Drops the alpha: error becomes "#ba1a1a", and a translucent colour has to go through rgba()
// instead.
QString hex(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

// The alpha comes from the argument and not from the colour: primary at 0.08 gives "rgba(31, 95,
// 91, 0.08)".
QString rgba(const QColor &c, double alpha)
{
    return u"rgba(%1, %2, %3, %4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

// An empty result is kept like any other, so fonts that failed to load are not tried again.
QString uiFontFamily()
{
    static const QString family = addFonts(
        {":/mizfar/fonts/NotoSansArabic-Regular.ttf", ":/mizfar/fonts/NotoSansArabic-Bold.ttf"});
    return family;
}

QString iconFontFamily()
{
    static const QString family = addFonts({":/mizfar/fonts/MaterialIcons-Regular.ttf"});
    return family;
}

QString reportFontFamily()
{
    // Added when the first report is made, not before the first window.
    static const QString family = addFonts(
        {":/mizfar/fonts/NotoNaskhArabic-Regular.ttf", ":/mizfar/fonts/NotoNaskhArabic-Bold.ttf"});
    return family;
}

QFont font(int pixelSize, QFont::Weight weight)
{
    // A copy, so the fallback families come along and the application's own font is left
    // unchanged.
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

void apply(QApplication &app)
{
    const Colors &c = colors();
    QPalette p;
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.surfaceContainer);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.muted);
    p.setColor(QPalette::Button, c.surface);
    p.setColor(QPalette::ButtonText, c.primary);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::ToolTipBase, c.snackBackground);
    p.setColor(QPalette::ToolTipText, c.snackText);
    p.setColor(QPalette::Link, c.primary);
    // setColor() without a group sets the role for all groups, so the disabled shades must come
    // after it or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, c.outline);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.outline);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.outline);
    app.setPalette(p);

    QFile sheet(u":/mizfar/theme.qss"_s);
    if (sheet.open(QIODevice::ReadOnly)) {
        QString qss = QString::fromUtf8(sheet.readAll());
        // The order matters, because the tokens are replaced as plain text. A token that begins
        // with another one goes first: with "@primary" ahead, "@primaryContainer" would turn into
        // "#1f5f5bContainer". The values hold no "@", so a later pass does not touch them.
        const QList<std::pair<QString, QString>> tokens = {
            {u"@primaryContainer"_s, hex(c.primaryContainer)},
            {u"@onPrimaryContainer"_s, hex(c.onPrimaryContainer)},
            {u"@secondaryContainer"_s, hex(c.secondaryContainer)},
            {u"@onPrimary"_s, hex(c.onPrimary)},
            {u"@primaryHover"_s, rgba(c.primary, 0.08)},
            {u"@primaryPressed"_s, rgba(c.primary, 0.16)},
            {u"@primary"_s, hex(c.primary)},
            {u"@errorContainer"_s, hex(c.errorContainer)},
            {u"@error"_s, hex(c.error)},
            {u"@surfaceContainer"_s, hex(c.surfaceContainer)},
            {u"@surface"_s, hex(c.surface)},
            {u"@onSurface"_s, hex(c.onSurface)},
            {u"@muted"_s, hex(c.muted)},
            {u"@outlineVariant"_s, hex(c.outlineVariant)},
            {u"@outline"_s, hex(c.outline)},
            {u"@background"_s, hex(c.background)},
            {u"@previewBackground"_s, hex(c.previewBackground)},
            {u"@disabledFill"_s, rgba(c.onSurface, 0.12)},
            {u"@disabledText"_s, rgba(c.onSurface, 0.38)},
        };
        for (const auto &[token, value] : tokens)
            qss.replace(token, value);
        app.setStyleSheet(qss);
    }
}

void applyFonts(QApplication &app)
{
    QFont base(uiFontFamily());
    base.setPixelSize(14);
    // Latin letters and digits fall back to the system's UI font.
    base.setFamilies({uiFontFamily(), u"Segoe UI"_s, u"DejaVu Sans"_s});
    app.setFont(base);
}

} // namespace Theme
