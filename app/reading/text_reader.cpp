#include "text_reader.h"

#include "data/app_error.h"
#include "data/file_print.h"
#include "ocr_engine.h"
#include "reader_process.h"
#include "reading_order.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <cmath>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

using namespace Qt::StringLiterals;

namespace {

// The Arabic script's model (Arabic letters, Arabic-Indic digits and the Latin letters of an
// Arabic letter), with the best Arabic model for the words it is unsure of: on office scans in
// fonts the program does not ship, words right rose from 64 to 69 %, against 67 % the other
// way round and 63 % for the best model alone. (English beside them reads Latin words better,
// but takes Arabic words next to numbers for Latin ones: "بتاريخ" became "gayle".)
const QStringList models = {u"Arabic"_s, u"ara"_s};

// How a page is prepared and its words put together (the models aside): raised with any change
// that reads a scan differently, so that the archive's stored texts are read again. 2: the
// engine's own order, one column of lines, 200 dpi, numbers read twice.
constexpr int readingVersion = 2;

// Between the pages of a file's text: the form feed, plain text's page break.
const QString pageBreak = u"\n\f\n"_s;

// Pages are read at this resolution at most, and a PDF's pictures drawn at it: office letters
// scanned at 300 dpi, read at 200, had words right rise from 69 to 78–83 % (fewer specks and
// less grain and JPEG noise left at the size the engine's lines are scaled to), in two thirds
// of the time; 160 read no better. A 200-dpi scan in a PDF is read with its own pixels, not
// drawn again larger (its amounts read as "0" at 300).
constexpr int readingDpi = 200;
// A picture that does not say its resolution: the common one of office scans.
constexpr int scanDpi = 300;

QString modelFile(const QString &model)
{
    return QDir(TextReader::dataFolder()).filePath(model + u".traineddata"_s);
}

bool stopped(const std::atomic<bool> *stop)
{
    return stop && stop->load();
}

ReadText failed(const QString &reason)
{
    ReadText out;
    out.state = ReadText::State::Failed;
    out.reason = reason;
    return out;
}

// Enough letters that the page has a text layer, not a stray mark of a scanner's software.
bool carriesText(const QString &text)
{
    int letters = 0;
    for (QChar c : text)
        if (c.isLetterOrNumber() && ++letters >= 8) return true;
    return false;
}

bool isPicture(const QByteArray &content)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

// The page over white (a transparent scan would read as black), in grey.
QImage flattened(const QImage &picture)
{
    if (!picture.hasAlphaChannel()) return picture.convertToFormat(QImage::Format_Grayscale8);
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, picture);
    }
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

bool isPresentationForm(uint c)
{
    return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// A page's text layer in reading order, from where each letter stands on the page: a PDF
// keeps a line's runs in the order its writer drew them (Qt's, a number before the Arabic words
// around it), which is not the order they are read in. The page's words and their letters'
// places come in one pass (Qt PDF gives a letter's place only one letter at a time, each time
// going through the whole page again: minutes for a page of text).
QString layerText(const poppler::page &pdfPage)
{
    struct Glyph
    {
        QString text;
        QRectF box;
    };
    struct Word
    {
        QList<Glyph> glyphs;
        QRectF box;
    };
    QList<Word> words;
    Word current;
    const auto close = [&] {
        if (!current.glyphs.isEmpty()) words.append(current);
        current = Word {};
    };
    for (const poppler::text_box &run : pdfPage.text_list()) {
        const poppler::ustring utf16 = run.text();
        const QList<uint> letters = QString::fromUtf16(
            reinterpret_cast<const char16_t *>(utf16.data()), qsizetype(utf16.size()))
                                        .toUcs4();
        for (int i = 0; i < letters.size(); ++i) {
            QString text = QString::fromUcs4(reinterpret_cast<const char32_t *>(&letters[i]), 1);
            // A letter's shape (initial, final…) as the letter itself, which is what is typed.
            if (isPresentationForm(letters[i]))
                text = text.normalized(QString::NormalizationForm_KC);
            const poppler::rectf r = run.char_bbox(std::size_t(i));
            const QRectF box(r.x(), r.y(), r.width(), r.height());
            if (text.trimmed().isEmpty()) {
                close();
                continue;
            }
            // A mark with no extent of its own (a hyphen, a dot, a letter of a ligature) stays
            // where it was written.
            if (box.width() <= 0 || box.height() <= 0) {
                if (current.glyphs.isEmpty()) continue;
                current.glyphs.append({text, current.glyphs.last().box});
                continue;
            }
            // A letter on another line starts a new word.
            if (!current.glyphs.isEmpty()
                && (box.top() >= current.box.bottom() || box.bottom() <= current.box.top()))
                close();
            current.glyphs.append({text, box});
            current.box = current.box.isNull() ? box : current.box.united(box);
        }
        close();
    }
    // A word's letters come in the order they were written, which is the order they are read
    // in; an Arabic word written from the left (its letters as they stand on the page) is
    // turned round. Numbers with their separators (a date) read as printed, from the left,
    // whatever order the reader gives them in.
    QList<std::pair<ReadingOrder::Word, QRectF>> placed;
    for (const Word &word : words) {
        QString text;
        for (const Glyph &g : word.glyphs)
            text += g.text;
        const bool arabicOnly = ReadingOrder::hasArabic(text)
            && std::none_of(text.begin(), text.end(),
                [](QChar c) { return c.isDigit() || (c.isLetter() && c.unicode() < 0x0600); });
        if (arabicOnly && word.glyphs.size() > 1
            && word.glyphs.first().box.center().x() < word.glyphs.last().box.center().x()) {
            text.clear();
            for (auto g = word.glyphs.crbegin(); g != word.glyphs.crend(); ++g)
                text += g->text;
        } else if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); })) {
            QList<Glyph> printed = word.glyphs;
            std::stable_sort(printed.begin(), printed.end(), [](const Glyph &a, const Glyph &b) {
                return a.box.center().x() < b.box.center().x();
            });
            text.clear();
            for (const Glyph &g : printed)
                text += g.text;
        }
        // Poppler's letter boxes are as tall as the font's whole line, about twice the letters:
        // the line, which joins pieces closer than a share of their height, is given the
        // letters' height, or it would join words a space apart.
        const QRectF letters
            = word.box.adjusted(0, word.box.height() * 0.2, 0, -word.box.height() * 0.2);
        placed.append({{text, letters.toAlignedRect()}, letters});
    }
    // Lines: words side by side, top to bottom.
    std::stable_sort(placed.begin(), placed.end(),
        [](const auto &a, const auto &b) { return a.second.center().y() < b.second.center().y(); });
    QStringList lines;
    QList<ReadingOrder::Word> line;
    QRectF band;
    for (const auto &[word, box] : placed) {
        if (!line.isEmpty()
            && (box.center().y() > band.bottom() || box.center().y() < band.top())) {
            lines.append(ReadingOrder::line(line));
            line.clear();
        }
        band = line.isEmpty() ? box : band.united(box);
        line.append(word);
    }
    if (!line.isEmpty()) lines.append(ReadingOrder::line(line));
    return ReadingOrder::tidy(lines.join(u'\n'));
}

QString pagesNote(int read, int total)
{
    return u"قُرئت أول %1 صفحة من %2؛ لم تُقرأ البقية."_s.arg(read).arg(total);
}

} // namespace

TextReader::TextReader()
    : TextReader(Limits {})
{ }

TextReader::TextReader(Limits limits)
    : _limits(limits)
{ }

TextReader::~TextReader() = default;

QString TextReader::dataFolder()
{
    QStringList candidates;
    // A reading still going while the program ends has no program folder to look in.
    if (QCoreApplication::instance()) {
        const QDir here(QCoreApplication::applicationDirPath());
        candidates = {here.filePath(u"tessdata"_s), here.filePath(u"../share/mizfar/tessdata"_s)};
    }
    candidates.append(QString::fromUtf8(MIZFAR_BUILD_TESSDATA));
    for (const QString &candidate : candidates)
        if (QFileInfo::exists(QDir(candidate).filePath(models.first() + u".traineddata"_s)))
            return QDir::cleanPath(candidate);
    return QString::fromUtf8(MIZFAR_BUILD_TESSDATA);
}

QString TextReader::engine()
{
    static const QString name = [] {
        QStringList parts = {u"tesseract "_s + [] {
            // Without the engine nothing is read, and nothing counts as read by it.
            try {
                return OcrModule::version();
            } catch (const std::exception &) {
                return u"?"_s;
            }
        }()};
        for (const QString &model : models) {
            QFile file(modelFile(model));
            QString print = u"?"_s;
            if (file.open(QIODevice::ReadOnly)) {
                QCryptographicHash hash(QCryptographicHash::Sha256);
                hash.addData(&file);
                print = QString::fromLatin1(hash.result().toHex().left(16));
            }
            parts.append(model + u' ' + print);
        }
        parts.append(u"reading %1"_s.arg(readingVersion));
        return parts.join(u"; "_s);
    }();
    return name;
}

void TextReader::load()
{
    if (_engine) return;
    for (const QString &model : models)
        if (!QFileInfo::exists(modelFile(model)))
            throw AppError::raw(
                u"ملف بيانات القراءة غير موجود: "_s + QDir::toNativeSeparators(modelFile(model)));
    _engine = OcrModule::open(dataFolder(), models.join(u'+'));
}

QImage TextReader::fitted(const QImage &page, int dpi, int *resolution) const
{
    QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    const qint64 pixels = qint64(gray.width()) * gray.height();
    dpi = std::clamp(dpi, 70, 2400);
    double scale = std::min(1.0, double(readingDpi) / dpi);
    if (double(pixels) * scale * scale > double(_limits.pixels))
        scale = std::sqrt(double(_limits.pixels) / double(pixels));
    // A page scaled down has fewer dots per inch than it was scanned at.
    *resolution = std::max(70, int(std::lround(dpi * scale)));
    if (scale >= 1 || gray.isNull()) return gray;
    return gray.scaled(std::max(1, int(gray.width() * scale)),
        std::max(1, int(gray.height() * scale)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString TextReader::recognise(const QImage &page, int dpi, const std::atomic<bool> *stop)
{
    load();
    int resolution = 0;
    const QImage gray = fitted(page, dpi, &resolution);
    // A page whose picture does not fit in the reader's memory (its copies failed) is not a
    // blank page.
    if (gray.isNull())
        throw AppError::raw(ReaderProcess::tooComplex() + u" (صفحة أكبر من الذاكرة المسموح بها)"_s);
    const auto read = [&](OcrEngine::Layout layout) {
        QStringList lines;
        for (const OcrEngine::Line &read : _engine->recognise(gray, resolution, layout, stop))
            if (const QString line = ReadingOrder::recognised(read.words, read.leftToRight);
                !line.isEmpty())
                lines.append(line);
        return ReadingOrder::tidy(lines.join(u'\n'));
    };
    QString text = read(OcrEngine::Layout::Page);
    // The page's layout analysis now and then takes a lone line for a picture and gives
    // nothing: read as one block then.
    if (text.isEmpty() && !stopped(stop)) text = read(OcrEngine::Layout::SingleBlock);
    return text;
}

ReadText TextReader::read(const QString &file, const std::atomic<bool> *stop)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) return failed(u"تعذّر فتح الملف."_s);
    const QByteArray content = source.readAll();
    if (stopped(stop)) return failed(u"توقفت القراءة."_s);
    ReadText out = read(content, 0, {}, stop);
    // What was read is told apart by the content it was read from.
    Sha256 print;
    print.add(content);
    out.sha256 = print.finish();
    return out;
}

ReadText TextReader::read(
    const QByteArray &content, int first, const Sink &sink, const std::atomic<bool> *stop)
{
    try {
        if (content.isEmpty()) return failed(u"الملف فارغ."_s);
        if (content.startsWith("%PDF")) return readPdf(content, std::max(0, first), sink, stop);
        if (isPicture(content)) return readImages(content, std::max(0, first), sink, stop);
        ReadText out;
        out.state = ReadText::State::NotReadable;
        out.reason = u"نوع الملف لا يُقرأ نصه."_s;
        return out;
    } catch (const AppError &e) {
        return failed(e.text());
    } catch (const std::exception &e) {
        return failed(u"تعذّرت القراءة: "_s + QString::fromUtf8(e.what()));
    }
}

ReadText TextReader::readPdf(
    const QByteArray &content, int first, const Sink &sink, const std::atomic<bool> *stop)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    switch (pdf.error()) {
    case QPdfDocument::Error::None:
        break;
    case QPdfDocument::Error::IncorrectPassword:
        return failed(u"الملف محمي بكلمة مرور."_s);
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return failed(u"الملف محمي بطريقة لا تُقرأ."_s);
    default:
        return failed(u"ملف PDF تالف أو لا يُقرأ."_s);
    }
    // The text layer, in one pass per page; a file it cannot take is read as pictures.
    static const bool quiet = [] {
        poppler::set_debug_error_function([](const std::string &, void *) {}, nullptr);
        return true;
    }();
    Q_UNUSED(quiet);
    const std::unique_ptr<poppler::document> layer(
        poppler::document::load_from_raw_data(content.constData(), int(content.size())));
    const bool hasLayer = layer && !layer->is_locked() && layer->pages() == pdf.pageCount();
    ReadText out;
    const int total = pdf.pageCount();
    const int pages = std::min(total, _limits.pages);
    if (sink.begun) sink.begun(total, first);
    QStringList texts;
    for (int page = first; page < pages; ++page) {
        if (stopped(stop)) return failed(u"توقفت القراءة."_s);
        const std::unique_ptr<poppler::page> pdfPage(hasLayer ? layer->create_page(page) : nullptr);
        QString text = pdfPage ? layerText(*pdfPage) : QString();
        if (!carriesText(text)) {
            const QSizeF points = pdf.pagePointSize(page);
            QSize size((points * readingDpi / 72.0).toSize());
            const qint64 pixels = qint64(size.width()) * size.height();
            if (pixels > _limits.pixels)
                size = (QSizeF(size) * std::sqrt(double(_limits.pixels) / double(pixels))).toSize();
            if (size.isEmpty()) {
                text.clear();
            } else {
                QImage picture = pdf.render(page, size);
                if (picture.isNull())
                    return failed(u"تعذّر رسم الصفحة %1 من الملف."_s.arg(page + 1));
                const int dpi = int(std::lround(72.0 * size.width() / points.width()));
                text = recognise(flattened(picture), dpi, stop);
            }
        }
        if (stopped(stop)) return failed(u"توقفت القراءة."_s);
        if (sink.page) sink.page(page, text);
        texts.append(text);
    }
    out.state = ReadText::State::Done;
    out.pages = pages;
    out.content = texts.join(pageBreak).trimmed();
    if (total > pages) out.reason = pagesNote(pages, total);
    return out;
}

ReadText TextReader::readImages(
    const QByteArray &content, int first, const Sink &sink, const std::atomic<bool> *stop)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const int count = std::max(1, reader.imageCount());
    const int pages = std::min(count, _limits.pages);
    if (sink.begun) sink.begun(count, first);
    QStringList texts;
    int page = 0;
    for (; page < pages; ++page) {
        if (stopped(stop)) return failed(u"توقفت القراءة."_s);
        if (page > 0 && !reader.jumpToNextImage()) break;
        // Pages read before are passed over without being decoded.
        if (page < first) continue;
        // A huge picture is scaled while it is decoded where the format allows it, so it
        // never stands in memory at full size.
        const QSize size = reader.size();
        if (size.isValid() && qint64(size.width()) * size.height() > _limits.pixels) {
            const double scale = std::sqrt(
                double(_limits.pixels) / (double(size.width()) * double(size.height())));
            reader.setScaledSize(size * scale);
        } else {
            reader.setScaledSize(QSize());
        }
        const QImage picture = reader.read();
        if (picture.isNull()) {
            // A sound picture larger than a decoder may take is said as such, not as damaged.
            const bool tooLarge = size.isValid()
                && (qint64(size.width()) * size.height() > _limits.pixels
                    || qint64(size.width()) * size.height() * 4
                        > qint64(QImageReader::allocationLimit()) * 1024 * 1024);
            if (page == 0)
                return failed(tooLarge ? u"الصورة أكبر مما يُقرأ."_s
                        : reader.error() == QImageReader::InvalidDataError
                        ? u"الصورة تالفة."_s
                        : u"تعذّرت قراءة الصورة (قد تكون أكبر مما يُقرأ)."_s);
            break;
        }
        // The resolution the scanner wrote, or the common one for office scans.
        int dpi = int(std::lround(picture.dotsPerMeterX() * 0.0254));
        if (size.isValid() && picture.width() < size.width())
            dpi = dpi * picture.width() / size.width();
        if (dpi < 70 || dpi > 2400) dpi = scanDpi;
        const QString text = recognise(flattened(picture), dpi, stop);
        if (stopped(stop)) return failed(u"توقفت القراءة."_s);
        if (sink.page) sink.page(page, text);
        texts.append(text);
    }
    ReadText out;
    out.state = ReadText::State::Done;
    out.pages = page;
    out.content = texts.join(pageBreak).trimmed();
    if (count > pages) out.reason = pagesNote(pages, count);
    return out;
}
