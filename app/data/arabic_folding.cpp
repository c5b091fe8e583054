#include "arabic_folding.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <array>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// What one code point becomes: nothing (empty), itself, or other code points.
struct Folding
{
    std::array<char32_t, 4> to {};
    int size = 0; // -1: unchanged
};

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// The rule for the letters themselves (after presentation forms are taken apart).
char32_t foldLetter(char32_t c, bool &removed)
{
    removed = false;
    if ((c >= 0x064B && c <= 0x0652) || c == 0x0670 || c == 0x0640) {
        removed = true;
        return 0;
    }
    switch (c) {
    case 0x0623: // أ
    case 0x0625: // إ
    case 0x0622: // آ
    case 0x0671: // ٱ
        return 0x0627;
    case 0x0649: // ى
    case 0x0626: // ئ
    case 0x06CC: // ی, from a Persian keyboard
        return 0x064A;
    case 0x06A9: // ک, from a Persian keyboard
        return 0x0643;
    case 0x0629: // ة
        return 0x0647;
    case 0x0624: // ؤ
        return 0x0648;
    default:
        break;
    }
    if (c >= 0x0660 && c <= 0x0669) return U'0' + (c - 0x0660);
    if (c >= 0x06F0 && c <= 0x06F9) return U'0' + (c - 0x06F0);
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    if (c < 0x0250) return char32_t(QChar::toLower(c)); // Latin letters with accents
    return c;
}

// Every code point below 0x10000 that folds to something else, found once from the rule and
// from Unicode's compatibility decompositions of the presentation forms (NFKC).
const std::array<Folding, 0x10000> &table()
{
    static const std::array<Folding, 0x10000> *t = [] {
        auto *out = new std::array<Folding, 0x10000>();
        for (char32_t c = 0; c < 0x10000; ++c) {
            Folding &f = (*out)[c];
            f.size = -1;
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const bool presentation = (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
            QString parts = QString(QChar(char16_t(c)));
            if (presentation) parts = parts.normalized(QString::NormalizationForm_KC);
            std::array<char32_t, 4> to {};
            int size = 0;
            bool changed = presentation;
            for (QChar part : parts) {
                bool removed = false;
                const char32_t folded = foldLetter(part.unicode(), removed);
                if (removed) {
                    changed = true;
                    continue;
                }
                if (folded != part.unicode()) changed = true;
                if (size < 4) to[size++] = folded;
            }
            if (!changed) continue;
            f.to = to;
            f.size = size;
        }
        return out;
    }();
    return *t;
}

void sqlFold(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = sqlite3_value_text(argv[0]);
    const int bytes = sqlite3_value_bytes(argv[0]);
    // A search scans every row, so the common cases cost nothing: text without capitals or
    // anything beyond ASCII (numbers, codes) is its own folding.
    bool plain = true;
    for (int i = 0; i < bytes && plain; ++i)
        plain = text[i] < 0x80 && !(text[i] >= 'A' && text[i] <= 'Z')
            && !(text[i] == ' ' && i > 0 && text[i - 1] == ' ');
    if (plain) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    thread_local std::string folded;
    ArabicFolding::foldUtf8Into(
        std::string_view(reinterpret_cast<const char *>(text), size_t(bytes)), folded);
    sqlite3_result_text(context, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
}

} // namespace

namespace ArabicFolding {

void foldUtf8Into(std::string_view text, std::string &out)
{
    const auto &rules = table();
    out.clear();
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // ASCII, the common case of numbers and Latin names.
        if (b < 0x80) {
            // A run of spaces counts as one: a doubled space is a slip of the hand.
            if (b == ' ' && !out.empty() && out.back() == ' ') {
                ++i;
                continue;
            }
            out.push_back(char(b >= 'A' && b <= 'Z' ? b + 32 : b));
            ++i;
            continue;
        }
        int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (i + size_t(length) > text.size()) length = 1;
        char32_t c = length == 1 ? b : b & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3F);
        if (c < 0x10000 && rules[c].size >= 0) {
            for (int k = 0; k < rules[c].size; ++k) {
                // The isolated forms of the marks begin with a space of their own.
                const char32_t to = rules[c].to[size_t(k)];
                if (to == U' ' && !out.empty() && out.back() == ' ') continue;
                appendUtf8(out, to);
            }
        } else {
            out.append(text.substr(i, size_t(length)));
        }
        i += size_t(length);
    }
}

std::string foldUtf8(std::string_view text)
{
    std::string out;
    foldUtf8Into(text, out);
    return out;
}

QString fold(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string folded = foldUtf8(std::string_view(utf8.constData(), size_t(utf8.size())));
    return QString::fromUtf8(folded.data(), qsizetype(folded.size()));
}

std::optional<std::pair<qsizetype, qsizetype>> locate(const QString &text, const QString &typed)
{
    const QString needle = fold(typed.trimmed());
    if (needle.isEmpty()) return std::nullopt;
    const qsizetype at = fold(text).indexOf(needle);
    if (at < 0) return std::nullopt;
    // The rule maps each code point on its own (bar the runs of spaces): fold one at a time,
    // noting where each folded unit came from, up to the end of the match.
    QString folded;
    QList<qsizetype> from;
    const qsizetype until = at + needle.size();
    for (qsizetype i = 0; i < text.size() && folded.size() < until;) {
        const qsizetype units = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        for (QChar c : fold(text.mid(i, units))) {
            if (c == u' ' && !folded.isEmpty() && folded.back() == u' ') continue;
            folded.append(c);
            from.append(i);
        }
        i += units;
    }
    if (from.size() < until) return std::nullopt;
    const qsizetype start = from.at(at);
    qsizetype end = from.at(until - 1) + 1;
    if (end < text.size() && text.at(end).isLowSurrogate()) ++end;
    // What the rule removes right after the last letter (its marks) belongs to it.
    while (end < text.size() && fold(text.mid(end, 1)).isEmpty())
        ++end;
    return std::pair {start, end - start};
}

QString serverFunction()
{
    const auto literal
        = [](const QString &text) { return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\''; };
    // The whole rule, for a text that holds a character outside the Arabic block and ASCII (a
    // presentation form, an accented Latin letter): code points that become one other are
    // translated, those that go are dropped by the same translate(); the presentation forms
    // that stand for several letters are replaced first, only in a text that has any.
    QString from;
    QString to;
    QString dropped;
    QString expanded = u"t"_s;
    // The common texts (Arabic and ASCII alone) take a quicker way: translate() reads its whole
    // list for every character, so each part of the rule is applied only where the text has
    // a character of it, and the few letters by replace(), which is quicker still.
    QStringList letters; // replace() steps
    QString letterClass;
    QString digitsFrom;
    QString digitsTo;
    QString marks;
    QList<char32_t> rare;
    const auto &rules = table();
    for (char32_t c = 1; c < 0x10000; ++c) {
        const Folding &f = rules[c];
        if (f.size < 0 || (f.size == 1 && f.to[0] == c)) continue;
        const auto one = QChar(char16_t(c));
        QString into;
        for (int k = 0; k < f.size; ++k)
            into += QChar(char16_t(f.to[size_t(k)]));
        if (f.size == 0) {
            dropped += one;
        } else if (f.size == 1) {
            from += one;
            to += into;
        } else {
            expanded = u"replace(%1, %2, %3)"_s.arg(expanded, literal(one), literal(into));
        }
        const bool ascii = c < 0x80;
        const bool arabic = c >= 0x0600 && c <= 0x06FF;
        if (ascii && !(c >= U'A' && c <= U'Z' && f.size == 1 && f.to[0] == c + 32)) {
            rare.append(c); // nothing of ASCII folds but its capitals: kept whole if it did
        } else if (ascii) {
            continue; // lower(), below
        } else if (!arabic || f.size > 1) {
            rare.append(c);
        } else if (f.size == 0) {
            marks += one;
        } else if (f.to[0] >= U'0' && f.to[0] <= U'9') {
            digitsFrom += one;
            digitsTo += into;
        } else {
            letters.append(literal(one) + u", "_s + literal(into));
            letterClass += one;
        }
    }
    // The characters that take the whole rule, as ranges of a class.
    QString rareClass;
    for (qsizetype i = 0; i < rare.size();) {
        qsizetype j = i;
        while (j + 1 < rare.size() && rare[j + 1] == rare[j] + 1)
            ++j;
        rareClass += QChar(char16_t(rare[i]));
        if (j > i) rareClass += u'-' + QChar(char16_t(rare[j]));
        i = j + 1;
    }
    QString replaced = u"t"_s;
    for (const QString &step : letters)
        replaced = u"replace(%1, %2)"_s.arg(replaced, step);
    const QString presentation = u"'[\uFB50-\uFDFF\uFE70-\uFEFF]'"_s;
    return u"CREATE OR REPLACE FUNCTION fold(t text) RETURNS text LANGUAGE plpgsql IMMUTABLE "
           u"STRICT "
           "PARALLEL SAFE AS $fold$ BEGIN "
           "IF t ~ %1 THEN RETURN regexp_replace(translate(CASE WHEN t ~ %2 THEN %3 ELSE t END, "
           "%4, %5), ' {2,}', ' ', 'g'); END IF; "
           "IF t ~ '[A-Z]' THEN t := lower(t COLLATE \"C\"); END IF; "
           "IF t ~ %6 THEN t := %7; END IF; "
           "IF t ~ %8 THEN t := translate(t, %9, %10); END IF; "
           "IF t ~ %11 THEN t := translate(t, %12, ''); END IF; "
           "IF strpos(t, '  ') > 0 THEN t := regexp_replace(t, ' {2,}', ' ', 'g'); END IF; "
           "RETURN t; END $fold$"_s
               .arg(literal(u'[' + rareClass + u']'), presentation, expanded,
                   literal(from + dropped), literal(to), literal(u'[' + letterClass + u']'),
                   replaced, literal(u'[' + digitsFrom + u']'), literal(digitsFrom),
                   literal(digitsTo), literal(u'[' + marks + u']'))
               .arg(literal(marks));
}

QString pattern(const QString &typed)
{
    return QStringLiteral("%") + fold(typed.trimmed()) + QStringLiteral("%");
}

bool install(QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.data());
    if (!connection) return false;
    return sqlite3_create_function_v2(connection, "fold", 1,
               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, &sqlFold, nullptr,
               nullptr, nullptr)
        == SQLITE_OK;
}

} // namespace ArabicFolding
