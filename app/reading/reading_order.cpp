#include "reading_order.h"

#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool isArabicLetter(char32_t c)
{
    const bool digit = (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
    return !digit
        && ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F)
            || (c >= 0x08A0 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF)
            || (c >= 0xFE70 && c <= 0xFEFF));
}

// A strong left-to-right character: a letter that is not Arabic.
bool hasLatin(const QString &text)
{
    for (char32_t c : text.toUcs4())
        if (QChar::isLetter(c) && !isArabicLetter(c) && QChar::direction(c) == QChar::DirL)
            return true;
    return false;
}

bool hasLetter(const QString &text)
{
    for (QChar c : text)
        if (c.isLetter()) return true;
    return false;
}

bool hasDigit(const QString &text)
{
    for (QChar c : text)
        if (c.isDigit()) return true;
    return false;
}

// The words of a line from the right (or from the left for a line without Arabic), by their
// places; touching pieces joined when `join`.
QList<ReadingOrder::Word> laid(QList<ReadingOrder::Word> words, bool rtl, bool join)
{
    using ReadingOrder::hasArabic;
    using ReadingOrder::Word;
    std::stable_sort(words.begin(), words.end(), [rtl](const Word &a, const Word &b) {
        const int ca = a.box.left() + a.box.right();
        const int cb = b.box.left() + b.box.right();
        return rtl ? ca > cb : ca < cb;
    });
    if (!join) return words;
    // Pieces that touch on the page are one word: a PDF writer may draw a date's numbers and
    // dashes, or a word's last letter, as runs of their own, and its reader puts a space
    // between them. Numbers with their separators read as printed, from the left; letters as
    // their line.
    QList<Word> joined;
    for (const Word &w : std::as_const(words)) {
        if (!joined.isEmpty()) {
            Word &before = joined.last();
            const int gap
                = rtl ? before.box.left() - w.box.right() : w.box.left() - before.box.right();
            const int height = std::max(before.box.height(), w.box.height());
            const bool numbers = !hasLetter(before.text) && !hasLetter(w.text);
            const bool arabic = hasArabic(before.text) && hasArabic(w.text);
            if (gap <= height * 0.12 && (numbers || arabic)) {
                before.text = numbers && rtl ? w.text.trimmed() + before.text.trimmed()
                                             : before.text.trimmed() + w.text.trimmed();
                before.box = before.box.united(w.box);
                continue;
            }
        }
        joined.append(w);
    }
    return joined;
}

// Turns back the runs of a right-to-left line (in the page's order from the right) that read
// from the left: Latin words, and numbers standing between two of them (W7 makes such a
// number left to right too).
void turnLatinRuns(QList<ReadingOrder::Word> &words)
{
    using ReadingOrder::hasArabic;
    QList<bool> latin;
    for (const ReadingOrder::Word &w : words)
        latin.append(hasLatin(w.text));
    QList<bool> ltr = latin;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (latin.at(i) || !hasDigit(words.at(i).text) || hasArabic(words.at(i).text)) continue;
        qsizetype before = i - 1, after = i + 1;
        while (before >= 0 && !latin.at(before) && hasDigit(words.at(before).text)
            && !hasArabic(words.at(before).text))
            --before;
        while (after < words.size() && !latin.at(after) && hasDigit(words.at(after).text)
            && !hasArabic(words.at(after).text))
            ++after;
        ltr[i] = before >= 0 && after < words.size() && latin.at(before) && latin.at(after);
    }
    for (qsizetype i = 0; i < words.size();) {
        if (!ltr.at(i)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < words.size() && ltr.at(end))
            ++end;
        std::reverse(words.begin() + i, words.begin() + end);
        i = end;
    }
}

QString joined(const QList<ReadingOrder::Word> &words)
{
    QStringList out;
    for (const ReadingOrder::Word &w : words)
        out.append(w.text.trimmed());
    return out.join(u' ');
}

} // namespace

namespace ReadingOrder {

bool hasArabic(const QString &text)
{
    for (char32_t c : text.toUcs4())
        if (isArabicLetter(c)) return true;
    return false;
}

QString line(QList<Word> words)
{
    words.removeIf([](const Word &w) { return w.text.trimmed().isEmpty(); });
    if (words.isEmpty()) return {};
    const bool rtl = std::any_of(
        words.cbegin(), words.cend(), [](const Word &w) { return hasArabic(w.text); });
    words = laid(words, rtl, true);
    if (rtl) turnLatinRuns(words);
    return joined(words);
}

bool isNumber(const QString &word)
{
    QString ascii;
    for (QChar c : word) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            ascii.append(QChar(char16_t(u'0' + (u - 0x0660))));
        else if (u >= 0x06F0 && u <= 0x06F9)
            ascii.append(QChar(char16_t(u'0' + (u - 0x06F0))));
        else
            ascii.append(c);
    }
    static const QRegularExpression pattern(uR"(^\(?(\d{1,3}(,\d{3})+(\.\d+)?|\d+(\.\d+)?|)"
                                            uR"(\d+([/\-.]\d+)+|\d{1,2}:\d{2})\)?[.,:;،]?$)"_s);
    return pattern.match(ascii).hasMatch();
}

QString chosen(const Word &word)
{
    if (word.digits.isEmpty() || word.digits == word.text) return word.text;
    const bool first = isNumber(word.text);
    const bool again = isNumber(word.digits);
    if (again && (!first || word.digitsConfidence > word.confidence)) return word.digits;
    return word.text;
}

QString recognised(const QList<Word> &words, bool engineReadLeftToRight)
{
    QList<Word> kept = words;
    for (Word &w : kept)
        w.text = chosen(w);
    kept.removeIf([](const Word &w) { return w.text.trimmed().isEmpty(); });
    const bool rtl
        = std::any_of(kept.cbegin(), kept.cend(), [](const Word &w) { return hasArabic(w.text); });
    if (!rtl || !engineReadLeftToRight) return joined(kept);
    kept = laid(kept, true, false);
    turnLatinRuns(kept);
    return joined(kept);
}

QString tidy(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Direction marks and embeddings: the stored text is in logical order already.
        if (u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E)
            || (u >= 0x2066 && u <= 0x2069))
            continue;
        if (u == 0x06CC) {
            out.append(QChar(0x064A)); // ی → ي
        } else if (u == 0x06A9) {
            out.append(QChar(0x0643)); // ک → ك
        } else if (u >= 0x06F0 && u <= 0x06F9) {
            out.append(QChar(char16_t(0x0660 + (u - 0x06F0)))); // ۰–۹ → ٠–٩
        } else if (u == u'\t' || u == 0x00A0) {
            out.append(u' ');
        } else {
            out.append(c);
        }
    }
    // Spaces: one between words, none at a line's ends; no empty lines beyond one. A page
    // break (form feed) stays on a line of its own.
    QStringList lines;
    for (const QString &l : out.split(u'\n')) {
        const QString simple = l.contains(u'\f') ? u"\f"_s : l.simplified();
        if (simple.isEmpty() && (lines.isEmpty() || lines.last().isEmpty())) continue;
        lines.append(simple);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

} // namespace ReadingOrder
