#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <utility>

// Text read off a page put in the order a clerk would type it.
//
// The engine reports each line's words with their places on the page, and orders them by its
// own judgement of the line's direction. It is right for a line it read right to left, and its
// order is kept: its words' boxes overlap and touch often enough that an order taken from them
// fused and swapped words («نود إعلامكم» as «نودإعلامكم»). But a line of an Arabic letter that
// holds more numbers and Latin words than Arabic ones is taken as left to right, and comes out
// with its words backwards ("2024/05/01 في 77 العدد" for "العدد 77 في 2024/05/01"). Such a line,
// and a PDF's text layer (whose runs come in the order they were drawn), take their order from
// the page instead, by the Unicode bidirectional rules run backwards: a line with Arabic
// letters is right to left, so its words are taken from the right; within it, each run of
// left-to-right words (Latin words, with the numbers between them) is turned back to read from
// the left, while separate numbers keep the line's order (rule N1 gives the spaces between
// two numbers the line's direction). A word's own letters are already in logical order.
namespace ReadingOrder {

struct Word
{
    Word(QString text = {}, QRect box = {}, float confidence = -1)
        : text(std::move(text))
        , box(box)
        , confidence(confidence)
    { }

    QString text;
    QRect box; // on the page
    float confidence = -1; // the engine's, 0–100, for a recognised word
    // A recognised word with digits, read again alone with only digits and their separators
    // allowed, and how sure the engine was of that.
    QString digits;
    float digitsConfidence = -1;
};

// One line of a PDF's text layer in logical order, separated by single spaces; pieces that
// touch on the page are one word.
QString line(QList<Word> words);

// One line the engine recognised, its words in the order it gave them: kept as they are, but
// laid again by the page when the engine read a line with Arabic words left to right. A word
// read twice is the reading the engine was surer of among those that are a number, a date, a
// time or a letter's number.
QString recognised(const QList<Word> &words, bool engineReadLeftToRight);

// Whether a word (its sentence's punctuation aside) is a number as an office letter prints
// one, in either digit form: "1,250,000", "12.5", "2024/05/01", "45/2024", "9:30", "07701234567".
bool isNumber(const QString &word);
// The reading of a word read twice that is kept (see recognised()).
QString chosen(const Word &word);

// The engine's text as the archive keeps it: no invisible direction marks, Persian letter
// and digit forms (which the Arabic script model gives for their Arabic look-alikes) as the
// Arabic ones an Arabic office prints, runs of spaces as one; a page break (form feed) kept on
// a line of its own.
QString tidy(const QString &text);

// Whether the text holds an Arabic letter (a strong right-to-left character).
bool hasArabic(const QString &text);

} // namespace ReadingOrder
