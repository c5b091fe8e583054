#pragma once

#include <QString>

// Arabic written with its presentation forms, for the printed reports.
//
// Qt's PDF writer gives each glyph the character that the font maps to it. A lam-alef is one
// glyph that the shaper builds from two letters, so it reached the PDF with no letters at all
// and a saved report could not be searched for "الاسم" or "الإدارية". Words with a lam-alef are
// therefore written with their presentation forms (the lam-alef as its own character, U+FEF5 …
// U+FEFC, every other letter in the form its neighbours give it): the font draws the very same
// glyphs, and text readers fold the forms back to the letters.
namespace ArabicForms {

// The text with every word that holds a lam-alef written in presentation forms; other words,
// and words this cannot write (a mark between lam and alef, a letter without forms), are
// left to the shaper as they are.
QString forPrint(const QString &text);

} // namespace ArabicForms
