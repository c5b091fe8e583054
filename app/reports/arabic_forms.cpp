#include "arabic_forms.h"

#include <QHash>
#include <array>
#include <optional>

namespace {

enum Form { Isolated = 0, Final = 1, Initial = 2, Medial = 3 };
using Forms = std::array<char16_t, 4>;

struct Tables
{
    QHash<char16_t, Forms> letters; // a letter's presentation forms
    QHash<char16_t, Forms> lamAlef; // lam followed by this alef, as one character
};

// Read from Unicode's own decompositions of the presentation forms, so nothing is typed in.
const Tables &tables()
{
    static const Tables t = [] {
        Tables out;
        const auto formOf = [](QChar::Decomposition tag) -> std::optional<Form> {
            switch (tag) {
            case QChar::Isolated:
                return Isolated;
            case QChar::Final:
                return Final;
            case QChar::Initial:
                return Initial;
            case QChar::Medial:
                return Medial;
            default:
                return std::nullopt;
            }
        };
        for (char16_t c = 0xFB50; c <= 0xFEFC; ++c) {
            const QChar ch(c);
            const std::optional<Form> form = formOf(ch.decompositionTag());
            if (!form) continue;
            const QString base = ch.decomposition();
            if (base.size() == 1) {
                Forms &forms = out.letters[base.at(0).unicode()];
                if (!forms[*form]) forms[*form] = c;
            } else if (base.size() == 2 && base.at(0) == QChar(0x0644)
                && QStringView(u"\u0627\u0623\u0625\u0622").contains(base.at(1))) {
                // Only the lam-alefs: the other two-letter forms (lam-meem and the like) are
                // optional ligatures of some fonts, which the shaper decides on.
                Forms &forms = out.lamAlef[base.at(1).unicode()];
                if (!forms[*form]) forms[*form] = c;
            }
        }
        return out;
    }();
    return t;
}

bool isTransparent(QChar c)
{
    return c.joiningType() == QChar::Joining_Transparent;
}

// Whether the character joins the letter that follows it in reading order.
bool joinsForward(QChar c)
{
    const QChar::JoiningType type = c.joiningType();
    return type == QChar::Joining_Dual || type == QChar::Joining_Causing
        || type == QChar::Joining_Left;
}

// Whether the character joins the letter before it in reading order.
bool joinsBackward(QChar c)
{
    const QChar::JoiningType type = c.joiningType();
    return type == QChar::Joining_Dual || type == QChar::Joining_Causing
        || type == QChar::Joining_Right;
}

bool isWordPart(QChar c)
{
    return c.joiningType() != QChar::Joining_None || c == QChar(0x0621);
}

// One word in presentation forms, or nothing when it cannot be written so.
std::optional<QString> shapeWord(const QString &word)
{
    const Tables &t = tables();
    QString out;
    out.reserve(word.size());
    // The last letter written, and whether it joins forward (for the next letter's form).
    bool previousJoins = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        if (isTransparent(c)) {
            out.append(c);
            continue;
        }
        qsizetype next = i + 1;
        while (next < word.size() && isTransparent(word.at(next)))
            ++next;
        const bool hasNext = next < word.size();
        // A mark between lam and alef: the shaper still joins them into one glyph, which
        // presentation forms cannot write.
        if (c == QChar(0x0644) && hasNext && next > i + 1
            && t.lamAlef.contains(word.at(next).unicode()))
            return std::nullopt;
        if (c == QChar(0x0644) && i + 1 < word.size()
            && t.lamAlef.contains(word.at(i + 1).unicode())) {
            const Forms &forms = t.lamAlef.value(word.at(i + 1).unicode());
            const char16_t shaped = forms[previousJoins ? Final : Isolated];
            if (!shaped) return std::nullopt;
            out.append(QChar(shaped));
            ++i; // the alef is part of the ligature
            previousJoins = false; // nothing joins an alef from behind
            continue;
        }
        if (!t.letters.contains(c.unicode())) {
            // Tatweel and the joiners keep joining; anything else ends the joining run.
            if (c.joiningType() == QChar::Joining_Causing) {
                out.append(c);
                previousJoins = true;
                continue;
            }
            if (c.joiningType() != QChar::Joining_None) return std::nullopt;
            out.append(c);
            previousJoins = false;
            continue;
        }
        const bool joinsNext = joinsForward(c) && hasNext && joinsBackward(word.at(next));
        const bool joinsPrevious = previousJoins && joinsBackward(c);
        const Form form
            = joinsPrevious ? (joinsNext ? Medial : Final) : (joinsNext ? Initial : Isolated);
        const Forms &forms = t.letters.value(c.unicode());
        if (!forms[form]) return std::nullopt;
        out.append(QChar(forms[form]));
        previousJoins = joinsNext;
    }
    return out;
}

bool hasLamAlef(const QString &word)
{
    const Tables &t = tables();
    for (qsizetype i = 0; i + 1 < word.size(); ++i)
        if (word.at(i) == QChar(0x0644) && t.lamAlef.contains(word.at(i + 1).unicode()))
            return true;
    return false;
}

} // namespace

namespace ArabicForms {

QString forPrint(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isWordPart(text.at(i))) {
            out.append(text.at(i++));
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && isWordPart(text.at(end)))
            ++end;
        const QString word = text.mid(i, end - i);
        const std::optional<QString> shaped
            = hasLamAlef(word) ? shapeWord(word) : std::optional<QString>();
        out.append(shaped.value_or(word));
        i = end;
    }
    return out;
}

} // namespace ArabicForms
