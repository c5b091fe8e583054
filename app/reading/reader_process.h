#pragma once

#include "text_reader.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

// Untrusted files (attachments, scans, the inbox's files) are decoded by a process of their own,
// mizfar-reader, never by the window's: a PDF that loops or swells, or a picture that does, then
// costs that process, which is ended when it takes longer than a page or a file may, or dies
// over its memory, and the window's process never holds the PDF library's lock (which it
// shares with the print preview) for one of them.
//
// Blocking: for a thread of its own, never the UI thread.
namespace ReaderProcess {

// The reading program beside this one (or in the build's folder of modules), empty when it is
// not found.
QString program();

// Said when the reader was ended over a limit, or died in the file: the start of the reason of
// every such file.
QString tooComplex();

// The pages of a file read so far, and the content they were read from.
struct Partial
{
    QString sha256;
    QStringList pages;
};

// Reads `file` as TextReader would, from the page after those in `partial` when the file is the
// same, adding each page to `partial` as it comes. Nothing when `stop` was raised (the reader
// is ended at once; `partial` keeps the pages read). `pageRead(page)` after each page, and
// `counted(pages)` once the file's pages are counted, on this thread.
std::optional<ReadText> read(const QString &file, const TextReader::Limits &limits,
    const std::atomic<bool> *stop, Partial &partial,
    const std::function<void(int page)> &pageRead = {},
    const std::function<void(int pages)> &counted = {});

struct Drawing
{
    QImage image; // null when nothing could be drawn
    int pages = 0;
    QString problem; // in Arabic, when nothing could be drawn
};
// Page `page` of `file` as large as fits in `box`, within a page's time.
Drawing draw(const QString &file, int page, QSize box, const TextReader::Limits &limits = {});

} // namespace ReaderProcess
