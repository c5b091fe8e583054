// Writes the icon file that the Windows executable carries (resource 101): one 256 × 256
// 32-bit image stored as PNG, drawn by the same code as the window's icon.
// Also, when asked, the same image as a PNG file for the Linux desktop's menus.
//   mizfar_icon <output.ico> [<output.png>]
#include "core/icons.h"
#include "core/theme.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QSaveFile>
#include <QtEndian>
#include <cstdio>

static bool write(const char *path, const QByteArray &bytes)
{
    QSaveFile out(QString::fromLocal8Bit(path));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return false;
    }
    return true;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) return 2;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!Icons::applicationImage(256).save(&buffer, "PNG")) return 1;

    // The icon file's directory with its one entry; a size of 0 means 256 pixels.
    QByteArray ico(6 + 16, '\0');
    auto *h = reinterpret_cast<uchar *>(ico.data());
    qToLittleEndian<quint16>(1, h + 2); // an icon, not a cursor
    qToLittleEndian<quint16>(1, h + 4); // one image
    h[6] = 0; // width 256
    h[7] = 0; // height 256
    qToLittleEndian<quint16>(1, h + 10); // colour planes
    qToLittleEndian<quint16>(32, h + 12); // bits per pixel
    qToLittleEndian<quint32>(quint32(png.size()), h + 14);
    qToLittleEndian<quint32>(22, h + 18); // where the image starts
    ico += png;

    if (!write(argv[1], ico)) return 1;
    if (argc == 3 && !write(argv[2], png)) return 1;
    return 0;
}
