#pragma once

#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

// The round badge at the start of a card and on an employee's form and file: a photo, else an
// initial, else an icon, on the theme's container colour.
namespace Badge {

// Reads a photo decoded no larger than a badge of `size` pixels needs (twice, for sharp
// screens), however large the file. Nothing for a file outside the archive folder (a link
// placed in it included) or one that cannot be read. Reads the disk: off the UI thread.
QImage readPhoto(const QString &path, int size);

void paint(QPainter *painter, const QRect &rect, const QImage &photo, const QString &initial,
    const QString &icon = {});

} // namespace Badge
