#pragma once

#include "reading_order.h"

#include <QImage>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>

// The recognition engine (Tesseract), which lives in a module of its own: it brings some fifty
// libraries with it (image formats, networking, OpenMP), and loading them with the program
// doubled the time to its first window. The module is loaded on the reading thread when the
// reading starts (the engine's version tells which stored texts are current), never on the way
// to the window.
class OcrEngine
{
public:
    enum class Layout {
        // A letter's text as one column of lines of any size (Tesseract's mode 4): on office
        // letters it read more words right than the page's own layout analysis (69 against
        // 68.6 % and 61 against 59 %), and kept every line in its order (against 95 %) where
        // that analysis took a header's two blocks apart. The binarisation is the engine's own
        // Otsu: Leptonica's adaptive Otsu lost 20 points, Sauvola one.
        Page,
        SingleBlock, // the whole page as one block of text
    };

    struct Line
    {
        QList<ReadingOrder::Word> words; // in the order the engine read them
        bool leftToRight = false; // how the engine judged the line to run
    };

    virtual ~OcrEngine() = default;

    // The page's lines, each with its words and their places, in the order the engine found
    // them. `stop`, when raised, ends the work within a page's words (nothing is returned).
    virtual QList<Line> recognise(
        const QImage &gray, int resolution, Layout layout, const std::atomic<bool> *stop)
        = 0;
};

// What the module exports, by these names, with C linkage.
namespace OcrModule {

// The engine's version ("5.3.0").
using Version = const char *(*)();
// An engine with the models ("Arabic", "Arabic+eng") of `folder` loaded, or nothing when they
// do not load.
using Open = OcrEngine *(*)(const QString &folder, const QString &models);

inline constexpr const char *versionSymbol = "mizfar_ocr_version";
inline constexpr const char *openSymbol = "mizfar_ocr_open";

// The engine's version; throws AppError (in Arabic) when the module cannot be loaded.
QString version();
// An engine with the models loaded; throws AppError when the module or the models cannot be.
std::unique_ptr<OcrEngine> open(const QString &folder, const QString &models);

// The module's file, if it is found: beside the program, where a Linux installation puts it,
// or where the build made it.
QString file();

} // namespace OcrModule
