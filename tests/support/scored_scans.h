#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Office letters the program has never seen, scanned as an office scans them, with what each
// page says: the measure of how well the scans are read. The pages are made at test time from
// the texts below, in fonts the program does not ship (Debian's Arabic font packages), at 200
// and 300 dpi, a little askew, with specks, blur, JPEG loss and a fax's one-bit page, in every
// kind of file an office attaches (PNG, JPEG, a PDF of pictures, a two-page PDF, a multi-page
// TIFF, a fax's G4 TIFF).
namespace ScoredScans {

struct Page
{
    // The lines in reading order. A letter whose header has two blocks side by side may be read
    // block after block or row after row: both are right, `rows` holds the second.
    QStringList lines;
    QStringList rows;
};

struct File
{
    QString name; // with the extension of its kind
    QByteArray content;
    QList<Page> pages;
    QString how; // the font, resolution and damage, for the report
};

// Set 0 or 1: the same texts in other fonts, angles, specks and seeds. The fonts that are
// missing on this machine (see scripts/deps) are named in `missing`.
QList<File> files(int set, QStringList *missing = nullptr);

// A fax of `pages` letters: 200 dpi, one bit, G4, in one multi-page TIFF.
File fax(int pages);

struct Score
{
    int words = 0; // in the truth
    int wordErrors = 0; // substitutions, insertions and deletions
    int numbers = 0; // words of the truth that hold a digit
    int numbersExact = 0;
    int lines = 0; // lines of the truth found in the text
    int linesInOrder = 0;

    double wordsRight() const { return words ? 1.0 - double(wordErrors) / words : 0; }
    double numbersRight() const { return numbers ? double(numbersExact) / numbers : 0; }
    double linesRight() const { return lines ? double(linesInOrder) / lines : 0; }
    Score &operator+=(const Score &other);
};

// The text read off a page against its truth, after the search's folding (how the archive
// compares texts): word error rate, numbers exactly as printed, lines in the order printed.
Score score(const Page &truth, const QString &read);
// Every page of a file; the pages of `read` are separated by form feeds, as the program keeps
// them.
Score score(const File &file, const QString &read);

} // namespace ScoredScans
