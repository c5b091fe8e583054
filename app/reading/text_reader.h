#pragma once

#include "data/text_store.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class OcrEngine;

// Reads the text of one attached file: a PDF page that carries text gives it directly, a scan
// (a PDF page without text, or a picture: JPEG, PNG, TIFF with every page, BMP…) is recognised
// by Tesseract with the model of the Arabic script, which has the Latin letters and both kinds
// of digits an Arabic letter holds, and the best Arabic model beside it. Anything else is "not
// readable", never an error.
//
// One reader belongs to one thread at a time: the engine is not shared. Loading the model
// takes a moment, so it is loaded at the first scan, not before.
class TextReader
{
public:
    // Pages past this many are left with a note; pages larger than this many pixels are scaled
    // down first (a 300-dpi A4 page is 8.7 million).
    // The rest bound the reading process (ReaderProcess), which is ended when it overruns them:
    // the time one page may take and a whole file, and its address space.
    struct Limits
    {
        int pages = 100;
        qint64 pixels = 40'000'000;
        int pageMs = 120'000;
        int fileMs = 900'000;
        qint64 memoryBytes = qint64(1536) << 20;
    };

    // Told as the reading goes: how many pages the file has and where the reading starts, then
    // each page's text as soon as it is read.
    struct Sink
    {
        std::function<void(int pages, int first)> begun;
        std::function<void(int page, const QString &text)> page;
    };

    TextReader();
    explicit TextReader(Limits limits);
    ~TextReader();
    TextReader(const TextReader &) = delete;
    TextReader &operator=(const TextReader &) = delete;

    // What read a text: the engine's version, the models' fingerprints and the way pages are
    // read. A stored text read by another is read again.
    static QString engine();
    // The folder holding the model: "tessdata" beside the program, or where an installation
    // on Linux puts it, or where the build found it.
    static QString dataFolder();

    // Reads `file` (a full path). `stop`, when raised, ends the work within a page's words;
    // what was read is then not to be kept. Never throws: a file that cannot be read gives a
    // Failed result with the reason.
    ReadText read(const QString &file, const std::atomic<bool> *stop = nullptr);
    // The same for a file's content already read, from page `first` on (the pages before it
    // were read before). The result holds the text of those pages and no fingerprint.
    ReadText read(const QByteArray &content, int first, const Sink &sink,
        const std::atomic<bool> *stop = nullptr);

    // The text recognised on one page picture (for tests and the benchmark).
    QString recognise(const QImage &page, int dpi, const std::atomic<bool> *stop = nullptr);

private:
    void load();
    ReadText readPdf(
        const QByteArray &content, int first, const Sink &sink, const std::atomic<bool> *stop);
    ReadText readImages(
        const QByteArray &content, int first, const Sink &sink, const std::atomic<bool> *stop);
    // The page in grey at the reading's resolution, within the pixels allowed; `resolution`
    // is then its own.
    QImage fitted(const QImage &page, int dpi, int *resolution) const;

    Limits _limits;
    std::unique_ptr<OcrEngine> _engine;
};
