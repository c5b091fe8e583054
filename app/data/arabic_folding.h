#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class QSqlDatabase;

// One rule for how a search compares texts, applied to the stored text and to the typed text
// alike, so the ways one Arabic name is commonly typed all match: diacritics and tatweel
// removed; أ إ آ ٱ as ا, ى ئ and the Persian ی as ي, the Persian ک as ك, ة as ه, ؤ as و;
// Arabic-Indic digits as 0–9; presentation forms as their letters; Latin letters in lower
// case; a run of spaces as one. The rule only maps or removes characters, so a text found
// before is still found.
//
// Changing the rule means every stored index is out of date: raise `version`.
namespace ArabicFolding {

// 3: a space that a presentation form becomes joins a run of spaces too.
inline constexpr int version = 3;

QString fold(const QString &text);
// The same on UTF-8 bytes, as SQLite hands them over.
std::string foldUtf8(std::string_view text);
// The same into a buffer that is reused from call to call.
void foldUtf8Into(std::string_view text, std::string &out);

// Makes fold(text) callable in the connection's SQL. False when the driver gives no handle.
bool install(QSqlDatabase &db);

// The same rule as fold(text), a function of a PostgreSQL database (immutable, so indexes can
// be made over folded columns): the statement that creates or replaces it. Made from the rule
// itself, so the two cannot drift apart.
QString serverFunction();

// Where `text` holds `typed`, both folded: the start and length of that stretch of `text`
// itself.
std::optional<std::pair<qsizetype, qsizetype>> locate(const QString &text, const QString &typed);

// "%" + the folded text + "%": the pattern a folded LIKE filter binds.
QString pattern(const QString &typed);

} // namespace ArabicFolding
