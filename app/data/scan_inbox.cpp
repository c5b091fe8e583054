#include "scan_inbox.h"

#include "app_error.h"
#include "date_text.h"
#include "legacy_code_pages.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QImageReader>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace ScanInbox {

namespace {

// A file's handle as a device for the picture reader: the header is read from the file that was
// opened and checked, never from its name again.
class HandleDevice : public QIODevice
{
public:
    HandleDevice(const SourceFile &file, qint64 size)
        : _file(file)
        , _size(size)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return _size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        try {
            return _file.readAt(pos(), data, std::min(maxSize, _size - pos()));
        } catch (const AppError &) {
            return -1;
        }
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const SourceFile &_file;
    qint64 _size;
};

// What a look inside a file found: whether it is whole for its type, and what else to say.
struct Inside
{
    bool whole = false;
    bool tooLarge = false;
    QString note;
};

QByteArray bytesAt(const SourceFile &file, qint64 offset, qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const qint64 more = file.readAt(offset + got, out.data() + got, size - got);
        if (more <= 0) break;
        got += more;
    }
    out.truncate(got);
    return out;
}

// Whole for its type, judged from its first and last bytes and a picture's header: no page or
// picture is decoded here.
// Whether every part a TIFF's directories name lies inside the file: its directories one after
// another, their values and each page's strips or tiles. TIFF has no end mark, so a scan whose
// writer pauses between pieces looks whole to the picture reader, pages missing. Only the
// structure is read (never a pixel), with every count and address bounded.
bool tiffWhole(const SourceFile &file, qint64 size)
{
    const QByteArray header = bytesAt(file, 0, 8);
    if (header.size() < 8) return false;
    const bool little = header.startsWith("II");
    if (!little && !header.startsWith("MM")) return false;
    const auto number = [little](const QByteArray &bytes, qsizetype at, int width) -> quint64 {
        quint64 value = 0;
        for (int i = 0; i < width; ++i) {
            const quint64 byte = quint8(bytes.at(at + (little ? width - 1 - i : i)));
            value = (value << 8) | byte;
        }
        return value;
    };
    // BigTIFF (43) is rare from scanners: its directories are not walked.
    if (number(header, 2, 2) != 42) return number(header, 2, 2) == 43;
    const auto typeSize = [](quint64 type) -> quint64 {
        switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 0;
        }
    };
    QSet<quint64> seen;
    // Directories may all name one table of pieces: what is read is bounded over the whole
    // walk, not per directory, and a file past the bound is never taken as whole.
    qint64 budget = qint64(64) << 20;
    quint64 directory = number(header, 4, 4);
    while (directory != 0) {
        if (directory < 8 || directory + 2 > quint64(size) || seen.contains(directory)
            || seen.size() > 100'000)
            return false;
        seen.insert(directory);
        const quint64 entries = number(bytesAt(file, qint64(directory), 2), 0, 2);
        const quint64 length = entries * 12 + 4;
        budget -= qint64(length);
        if (budget < 0) return false;
        if (directory + 2 + length > quint64(size)) return false;
        const QByteArray table = bytesAt(file, qint64(directory + 2), qint64(length));
        if (quint64(table.size()) != length) return false;
        // Where each page's pieces start and how long they are, by tag.
        QHash<quint64, std::pair<quint64, quint64>> pieces; // tag -> (type, count)
        QHash<quint64, quint64> valueAt; // tag -> where the values stand
        for (quint64 e = 0; e < entries; ++e) {
            const qsizetype at = qsizetype(e * 12);
            const quint64 tag = number(table, at, 2);
            const quint64 type = number(table, at + 2, 2);
            const quint64 count = number(table, at + 4, 4);
            const quint64 bytes = typeSize(type) * count;
            const quint64 where
                = bytes <= 4 ? directory + 2 + e * 12 + 8 : number(table, at + 8, 4);
            if (where + bytes > quint64(size)) return false;
            if (tag == 273 || tag == 279 || tag == 324 || tag == 325) {
                pieces.insert(tag, {type, count});
                valueAt.insert(tag, where);
            }
        }
        for (const auto &[offsetsTag, countsTag] : {std::pair {273, 279}, std::pair {324, 325}}) {
            if (!pieces.contains(offsetsTag)) continue;
            const auto [offsetType, count] = pieces.value(offsetsTag);
            const auto [countType, counts] = pieces.value(countsTag, {0, 0});
            const quint64 offsetWidth = typeSize(offsetType);
            const quint64 countWidth = typeSize(countType);
            if (counts != count || (offsetWidth != 2 && offsetWidth != 4)
                || (countWidth != 2 && countWidth != 4) || count > 1'000'000)
                return false;
            budget -= qint64(count * (offsetWidth + countWidth));
            if (budget < 0) return false;
            const QByteArray offsets
                = bytesAt(file, qint64(valueAt.value(offsetsTag)), qint64(count * offsetWidth));
            const QByteArray lengths
                = bytesAt(file, qint64(valueAt.value(countsTag)), qint64(count * countWidth));
            for (quint64 i = 0; i < count; ++i) {
                const quint64 start = number(offsets, qsizetype(i * offsetWidth), int(offsetWidth));
                const quint64 piece = number(lengths, qsizetype(i * countWidth), int(countWidth));
                if (start + piece > quint64(size)) return false;
            }
        }
        directory = number(table, qsizetype(entries * 12), 4);
    }
    return true;
}

quint64 littleNumber(const QByteArray &bytes, qsizetype at, int width)
{
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// A BMP has no end mark either, but its header says where its dots start and how many bytes
// they take: a file shorter than that is still being written.
bool bmpWhole(const QByteArray &head, qint64 size)
{
    if (head.size() < 34 || !head.startsWith("BM")) return false;
    const quint64 start = littleNumber(head, 10, 4);
    const quint64 headerSize = littleNumber(head, 14, 4);
    quint64 bytes = 0;
    if (headerSize == 12) {
        // The old OS/2 header: 16-bit sizes, never compressed.
        const quint64 width = littleNumber(head, 18, 2);
        const quint64 height = littleNumber(head, 20, 2);
        const quint64 depth = littleNumber(head, 24, 2);
        bytes = (width * depth + 31) / 32 * 4 * height;
    } else {
        const qint64 width = qint32(littleNumber(head, 18, 4));
        const qint64 height = qint32(littleNumber(head, 22, 4));
        const quint64 depth = littleNumber(head, 28, 2);
        const quint64 compression = littleNumber(head, 30, 4);
        const quint64 stated = head.size() >= 38 ? littleNumber(head, 34, 4) : 0;
        // Uncompressed rows are padded to four bytes; a compressed picture states its size.
        if (compression == 0 || compression == 3 || compression == 6)
            bytes = (quint64(std::abs(width)) * depth + 31) / 32 * 4 * quint64(std::abs(height));
        else
            bytes = stated;
    }
    return start + bytes <= quint64(size);
}

// A WebP is one RIFF chunk whose header says its length.
bool webpWhole(const QByteArray &head, qint64 size)
{
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WEBP") return false;
    return 8 + littleNumber(head, 4, 4) <= quint64(size);
}

Inside lookInside(const SourceFile &file, qint64 size, const QString &name)
{
    constexpr qint64 edge = 1024;
    const QByteArray head = bytesAt(file, 0, std::min(size, edge));
    const QByteArray tail = bytesAt(file, std::max<qint64>(0, size - edge), std::min(size, edge));
    Inside out;
    if (QFileInfo(name).suffix().toLower() == u"pdf"_s) {
        // A PDF ends with its cross-reference's address and the end mark, in that order; a scan
        // cut short has neither at its end.
        const qsizetype start = tail.lastIndexOf("startxref");
        out.whole = head.contains("%PDF-") && start >= 0 && tail.indexOf("%%EOF", start) > start;
        if (!out.whole) out.note = u"ملف PDF غير مكتمل: لا ينتهي بخاتمة PDF"_s;
        return out;
    }
    HandleDevice device(file, size);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    const QSize dimensions = reader.size();
    const QByteArray format = reader.format();
    if (!dimensions.isValid() || format.isEmpty()) {
        out.note = u"صورة غير مكتملة أو لا تُقرأ ترويستها"_s;
        return out;
    }
    // The formats whose end can be seen: JPEG's end marker, PNG's last chunk, GIF's trailer;
    // the others by the lengths their headers give.
    if (format == "jpeg")
        out.whole = tail.contains("\xFF\xD9");
    else if (format == "png")
        out.whole = tail.contains("IEND");
    else if (format == "gif")
        out.whole = tail.endsWith(';') || tail.contains("\x00;");
    else if (format == "tiff")
        out.whole = tiffWhole(file, size);
    else if (format == "bmp")
        out.whole = bmpWhole(head, size);
    else if (format == "webp")
        out.whole = webpWhole(head, size);
    else
        out.whole = true;
    if (!out.whole) {
        out.note = u"صورة غير مكتملة: لم تُكتب نهايتها"_s;
        return out;
    }
    // What the picture reader itself would refuse to decode.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && qint64(dimensions.width()) * dimensions.height() * 4 > limit) {
        out.tooLarge = true;
        out.note = u"الصورة أكبر من أن تُعرض (%1×%2 نقطة)؛ تُسجَّل دون معاينة"_s.arg(dimensions.width())
                       .arg(dimensions.height());
    }
    return out;
}

QString shownName(const QByteArray &name)
{
    // A name written by an Arabic Windows without Unicode is read in its code page.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(name);
    return utf8.hasError() ? LegacyCodePages::decode(name, 1256) : text;
}

bool within(const QString &inner, const QString &outer)
{
    const Qt::CaseSensitivity rule = NativeFolder::caseRule();
    return inner.compare(outer, rule) == 0
        || inner.startsWith(outer.endsWith(u'/') ? outer : outer + u'/', rule);
}

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Where a path leads with every link followed; for a path not there (yet), its cleaned text.
QString real(const QString &path)
{
    if (path.isEmpty()) return {};
    const QString found = canonical(path);
    return found.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : found;
}

// A file as it is now: opened without following a link and looked into, once per change.
void check(File &file)
{
    file.state = State::Writing;
    file.held = false;
    file.whole = false;
    file.large = false;
    file.note.clear();
    try {
        SourceFile handle(file.nativePath, SourceFile::Links::Refuse);
        file.identity = handle.identity();
        file.size = file.identity.size;
        if (file.size > 0) {
            const Inside inside = lookInside(handle, file.size, file.name);
            file.whole = inside.whole;
            file.note = inside.note;
            file.large = inside.tooLarge;
        }
        file.held = handle.heldForWriting();
    } catch (const AppError &e) {
        if (e.kind() == AppError::Kind::Busy) {
            file.held = true;
        } else {
            file.state = State::Refused;
            file.note = e.text();
        }
    }
}

// Its state by what was found and how long it has been still.
void judge(File &file, const Look &look)
{
    file.stalled = false;
    if (file.state == State::Refused) return;
    const auto quiet = look.now - file.since;
    if (file.size == 0) {
        file.state = quiet >= look.settle ? State::Empty : State::Writing;
        file.note = file.state == State::Empty ? u"الملف فارغ"_s : QString();
        return;
    }
    if (file.held) {
        file.state = State::Writing;
        file.note = u"مفتوح للكتابة في برنامج آخر"_s;
        return;
    }
    if (!file.whole) {
        file.state = quiet >= givenUpTime ? State::Incomplete : State::Writing;
        file.stalled = quiet >= look.settle;
        return;
    }
    file.state = quiet < look.settle ? State::Writing : file.large ? State::TooLarge : State::Ready;
}

void refuseLink(File &file, const QString &realArchive)
{
    const QString target = canonical(file.path);
    file.state = State::Refused;
    file.note = !target.isEmpty() && !realArchive.isEmpty() && within(target, realArchive)
        ? u"اختصار إلى ملف داخل مجلد الأرشيف؛ لا يُمسّ"_s
        : u"اختصار (رابط) إلى ملف في مكان آخر؛ لا يُسجَّل من صندوق المسح"_s;
}

} // namespace

QString settingKey()
{
    return u"scanInbox.folder"_s;
}

bool accepts(const QString &fileName)
{
    static const QStringList endings = {u"pdf"_s, u"jpg"_s, u"jpeg"_s, u"png"_s, u"tif"_s,
        u"tiff"_s, u"bmp"_s, u"gif"_s, u"webp"_s};
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot >= 0 && endings.contains(QStringView(fileName).mid(dot + 1), Qt::CaseInsensitive);
}

bool File::openableByPath() const
{
    return SourceFile::nativePath(path) == nativePath;
}

namespace {

// Whether a folder is one of the archive's own folders under another name that no path text
// shows: a bind mount, a mapped drive or a share of this very disk. The archive's folders are
// few (one level of kinds), so they are all compared, up to a bound.
bool archiveFolderByIdentity(const QString &folder, const QString &archive)
{
    const std::optional<FileIdentity> wanted
        = NativeFolder::identity(SourceFile::nativePath(folder));
    if (!wanted) return false;
    const auto same = [&wanted](const QString &path) {
        const std::optional<FileIdentity> found
            = NativeFolder::identity(SourceFile::nativePath(path));
        return found && found->sameFile(*wanted);
    };
    if (same(archive)) return true;
    QDirIterator inside(archive,
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
        QDirIterator::Subdirectories);
    for (int seen = 0; inside.hasNext() && seen < 10'000; ++seen)
        if (same(inside.next())) return true;
    return false;
}

} // namespace

QString folderRefusal(const QString &folder, const QString &archive)
{
    const QString realFolder = real(folder);
    const QString realArchive = real(archive);
    if (realFolder.isEmpty() || realArchive.isEmpty()) return {};
    if (within(realFolder, realArchive) || archiveFolderByIdentity(realFolder, realArchive))
        return u"مجلد صندوق المسح يقع داخل مجلد الأرشيف (%1)، فلا يُقرأ ولا يُحذف منه شيء. "
               "يختار مدير النظام مجلداً آخر."_s.arg(isolatedPath(realFolder));
    if (within(realArchive, realFolder))
        return u"مجلد الأرشيف يقع داخل مجلد صندوق المسح (%1)، فلا يُقرأ ولا يُحذف منه شيء. "
               "يختار مدير النظام مجلداً آخر."_s.arg(isolatedPath(realFolder));
    return {};
}

Reading read(const QString &folder, const Reading &previous, const Look &look)
{
    Reading out;
    out.folder = folder;
    if (folder.isEmpty()) return out;
    const QByteArray native = SourceFile::nativePath(folder);
    const std::optional<qint64> change = NativeFolder::changeTime(native);
    const bool same = previous.folder == folder && previous.available && !previous.unreadable
        && previous.refusal.isEmpty();
    if (change) {
        // Wherever the setting came from (a link, a restored backup, the server), the folder is
        // compared with the archive folder at every reading.
        out.refusal = folderRefusal(folder, look.archive);
        if (!out.refusal.isEmpty()) {
            out.available = true;
            return out;
        }
    }

    QHash<QByteArray, const File *> before;
    if (same)
        for (const File &file : previous.files)
            before.insert(file.nativePath, &file);
    // A folder whose own change time is as it was lists the same names: only the files still
    // being written are looked at again. A change time too close to the listing that saw it
    // cannot be trusted (a name may have come within the same tick), nor can one forever.
    const bool quick = same && change && previous.changeTrusted && *change == previous.folderChange
        && look.now - previous.listedAt < relistTime;
    QList<NativeFolder::Entry> entries;
    if (quick) {
        out.available = true;
        out.folderChange = previous.folderChange;
        out.changeTrusted = true;
        out.listedAt = previous.listedAt;
        for (const File &file : previous.files) {
            const bool still = file.state == State::Ready || file.state == State::TooLarge
                || file.state == State::Refused;
            if (still) {
                out.files.append(file);
                continue;
            }
            const QByteArray name = file.nativePath.mid(file.nativePath.lastIndexOf('/') + 1);
            if (const std::optional<NativeFolder::Entry> entry = NativeFolder::entry(native, name))
                entries.append(*entry);
        }
    } else {
        NativeFolder::Listing listing = NativeFolder::list(native);
        if (listing.state == NativeFolder::Listing::State::Missing) return out;
        out.available = true;
        if (listing.state == NativeFolder::Listing::State::Unreadable) {
            out.unreadable = true;
            return out;
        }
        out.folderChange = listing.changed;
        const qint64 margin = 2 * NativeFolder::ticksPerSecond();
        out.changeTrusted = listing.changed < NativeFolder::now() - margin;
        out.listedAt = look.now;
        entries = std::move(listing.entries);
    }

    const QString realArchive = canonical(look.archive);
    const QDir where(folder);
    for (const NativeFolder::Entry &entry : std::as_const(entries)) {
        if (entry.type == NativeFolder::Entry::Type::Other) continue;
        const QByteArray nativePath = SourceFile::nativeChild(native, entry.name);
        if (const File *was = before.value(nativePath); was
            && was->listedSize == entry.identity.size
            && was->listedChange == entry.identity.modified) {
            // Unchanged: what was found inside still holds; only a writer that still has it
            // open is asked after again.
            File file = *was;
            if (file.held) check(file);
            judge(file, look);
            out.files.append(std::move(file));
            continue;
        }
        const QString name = shownName(entry.name);
        // The scanner's own temporary files and anything that is not a scan stay out of sight.
        if (name.startsWith(u'.') || !accepts(name)) continue;
        File file;
        file.path = where.filePath(name);
        file.name = name;
        file.nativePath = nativePath;
        file.size = entry.identity.size;
        file.identity = entry.identity;
        file.listedSize = entry.identity.size;
        file.listedChange = entry.identity.modified;
        file.modified = NativeFolder::timeOf(entry.identity.modified);
        file.since = look.now;
        if (entry.type == NativeFolder::Entry::Type::Link)
            refuseLink(file, realArchive);
        else
            check(file);
        judge(file, look);
        out.files.append(std::move(file));
    }
    std::sort(out.files.begin(), out.files.end(), [](const File &a, const File &b) {
        return a.listedChange != b.listedChange ? a.listedChange > b.listedChange : a.name < b.name;
    });
    return out;
}

namespace {

// Before the inbox's file is touched: the folder it is in still does not lead into the archive.
void checkOutside(const File &file, const QString &archive)
{
    const QString refusal = folderRefusal(QFileInfo(file.path).absolutePath(), archive);
    if (!refusal.isEmpty()) throw AppError::of(AppError::Kind::Refused, refusal, file.path);
}

} // namespace

void remove(const File &file, const QString &archive)
{
    if (!file.deletable())
        throw AppError::of(AppError::Kind::Refused, u"الملف لا يُحذف من صندوق المسح"_s, file.path);
    checkOutside(file, archive);
    std::optional<SourceFile> handle;
    try {
        handle.emplace(file.nativePath, SourceFile::Links::Refuse);
    } catch (const AppError &e) {
        if (e.kind() == AppError::Kind::NotFound) return; // gone already
        throw;
    }
    handle->removeIfStill(file.identity, archive);
}

void removeRegistered(const File &file, const QString &archived, const QString &archive)
{
    std::optional<FilePrint> copy;
    try {
        copy = FilePrint::of(archived);
    } catch (const AppError &) {
        throw AppError::of(AppError::Kind::NotFound,
            u"لم تُعثر على نسخته في الأرشيف، فبقي في صندوق المسح"_s, archived);
    }
    checkOutside(file, archive);
    std::optional<SourceFile> handle;
    try {
        handle.emplace(file.nativePath, SourceFile::Links::Refuse);
    } catch (const AppError &e) {
        if (e.kind() == AppError::Kind::NotFound) return; // gone from the inbox already
        throw AppError::of(AppError::Kind::Refused,
            u"تغيّر الملف في صندوق المسح بعد تسجيله، فبقي فيه"_s, e.detail());
    }
    // Its content now, read through the handle that is then removed.
    Sha256 hash;
    qint64 size = 0;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = handle->read(block.data(), block.size());
        if (got == 0) break;
        hash.add(got == block.size() ? block : block.left(got));
        size += got;
    }
    const FilePrint original {hash.finish(), size};
    if (!copy || original != *copy || !(handle->identity() == file.identity))
        throw AppError::of(AppError::Kind::Refused,
            u"تغيّر الملف في صندوق المسح بعد تسجيله، فبقي فيه"_s, file.path);
    try {
        handle->removeIfStill(file.identity, archive);
    } catch (const AppError &e) {
        if (e.kind() != AppError::Kind::Refused) throw;
        throw AppError::of(AppError::Kind::Refused,
            u"تغيّر الملف في صندوق المسح بعد تسجيله، فبقي فيه"_s, e.detail());
    }
}

} // namespace ScanInbox
