#pragma once

#include <QByteArray>

// Small PDFs made to hurt a reader, as an attacker (or a broken scanner's software) would send
// them: each is a few kilobytes and valid enough to be opened.
namespace HostilePdf {

// A page tree whose only kid is itself.
QByteArray selfTree();
// Forms that each draw the next four times, `depth` deep: 4^depth rectangles from one page.
QByteArray nestedForms(int depth = 16);
// A page whose picture inflates from a few kilobytes to `bytes` of pixels.
QByteArray inflating(qint64 bytes);
// A page of `count` small rectangles, each its own path.
QByteArray rectangles(int count = 3'000'000);
// A page of `points` by `points` without text (drawn to be recognised).
QByteArray hugePage(int points = 14'400);

} // namespace HostilePdf
