/*
 * Makes scans whose text is known and measures how well a reader recovers it. files() and fax()
 * draw fixed letters as damaged pages, encode them as an office would attach them, and keep the
 * true text beside the bytes. The randomness comes from fixed seeds, so a page gets the same grain
 * and specks on each run. score() compares the text read with two accepted reading orders of the
 * same page and keeps the better one. Both sides pass through the same folding before words are
 * compared.
 */
#include "scored_scans.h"

#include "arabic_folding.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextOption>
#include <algorithm>
#include <leptonica/allheaders.h>

using namespace Qt::StringLiterals;

namespace {

// The letters below are filled in by position, so the order of these fields matters. The two
// header blocks may differ in length, and an empty table means that none is drawn.
struct Letter
{
    QStringList issuer; // the header's right-hand block
    QStringList reference; // its left-hand block: the letter's number and date
    QStringList body;
    QList<QStringList> table; // rows of cells, from the right
    QStringList closing;
};

// Letters as Iraqi offices write them: letter numbers, dates in both digit forms, amounts,
// names, a Latin company name, a small table.
const QList<Letter> &letters()
{
    // Built once, at the first call. files() picks letters by their index, 0 to 7, so moving an
    // entry changes which letter gets which damage.
    static const QList<Letter> all = {
        {{u"جمهورية العراق"_s, u"وزارة الصحة"_s, u"دائرة صحة بغداد الرصافة"_s},
            {u"العدد: ق/45/2024"_s, u"التاريخ: 2024/03/17"_s},
            {u"إلى/ الشركة العامة لتسويق الأدوية والمستلزمات الطبية"_s, u"م/ تجهيز مستلزمات طبية"_s,
                u"تحية طيبة وبعد..."_s,
                u"نود إعلامكم بموافقة اللجنة على عرض شركة Baghdad Medical Supplies"_s,
                u"لتجهيز المستلزمات الطبية المتحدة بمبلغ قدره 1,250,000 دينار فقط"_s,
                u"على أن يتم التجهيز خلال مدة أقصاها 30 يوماً من تاريخ هذا الكتاب."_s,
                u"للتفضل بالاطلاع واتخاذ ما يلزم مع التقدير."_s},
            {}, {u"د. أحمد عبد الله حسين"_s, u"مدير عام الدائرة"_s}},
        {{u"جمهورية العراق"_s, u"وزارة التربية"_s, u"المديرية العامة للتربية في نينوى"_s},
            {u"العدد: ك/٧٧/٢٠٢٤"_s, u"التاريخ: ١٢/٥/٢٠٢٤"_s},
            {u"إلى/ السيد مدير الموارد البشرية المحترم"_s, u"م/ طلب إجازة اعتيادية"_s,
                u"تحية طيبة"_s,
                u"إشارة إلى كتابكم المرقم ٣٤٥ في ٢/٤/٢٠٢٤ بخصوص الإجازات الاعتيادية،"_s,
                u"نرفق لكم طياً طلب الموظفة فاطمة علي كاظم لمنحها إجازة لمدة ١٥ يوماً"_s,
                u"اعتباراً من ٢٠/٥/٢٠٢٤ ولغاية ٣/٦/٢٠٢٤ مع التقدير."_s},
            {}, {u"المدير العام"_s, u"نسخة منه إلى: قسم الذاتية، قسم الحسابات"_s}},
        {{u"وزارة المالية"_s, u"الهيئة العامة للضرائب"_s},
            {u"العدد: 1187/ض/2023"_s, u"التاريخ: 2023/11/05"_s},
            {u"إلى/ شركة البنفسج للتجارة العامة المحدودة"_s, u"م/ تسديد المبالغ المترتبة"_s,
                u"تحية طيبة وبعد"_s,
                u"يرجى تسديد المبالغ المبينة في الجدول أدناه خلال عشرة أيام:"_s},
            {{u"ت"_s, u"الاسم"_s, u"المبلغ"_s}, {u"1"_s, u"سعد محمود جاسم"_s, u"950,000"_s},
                {u"2"_s, u"زينب حسن عباس"_s, u"1,250,000"_s},
                {u"3"_s, u"علي كريم ناصر"_s, u"375,500"_s}},
            {u"مع التقدير"_s, u"مدير الهيئة"_s}},
        {{u"جامعة بغداد"_s, u"كلية الهندسة"_s, u"شعبة الشؤون الإدارية"_s},
            {u"العدد: ش.إ/2210"_s, u"التاريخ: 2024/01/28"_s},
            {u"إلى/ كافة الأقسام العلمية"_s, u"م/ تعميم"_s, u"تحية طيبة"_s,
                u"ننقل إليكم توجيه السيد العميد بضرورة حضور الاجتماع المقرر يوم الأحد"_s,
                u"الموافق 2024/02/04 في الساعة العاشرة صباحاً في قاعة المؤتمرات،"_s,
                u"وللاستفسار يرجى الاتصال بالرقم 07701234567 خلال الدوام الرسمي."_s},
            {}, {u"أ.د. خالد إبراهيم يوسف"_s, u"عميد الكلية"_s}},
        {{u"محافظة البصرة"_s, u"مديرية البلدية"_s},
            {u"العدد: ب/312/2024"_s, u"التاريخ: ٨/٧/٢٠٢٤"_s},
            {u"إلى/ السادة شركة Al-Noor Trading المحترمين"_s, u"م/ عقد صيانة"_s,
                u"تحية طيبة وبعد"_s,
                u"استناداً إلى العقد المرقم 56 لسنة 2023 والملحق الخاص به، تقرر تمديد"_s,
                u"مدة العقد ستة أشهر إضافية بكلفة إجمالية قدرها 4,800,000 دينار"_s,
                u"تصرف على ثلاث دفعات متساوية بعد تقديم وصولات الإنجاز."_s},
            {}, {u"مع فائق الاحترام"_s, u"مدير البلدية"_s, u"م. حيدر عبد الأمير"_s}},
        {{u"وزارة النفط"_s, u"شركة نفط الجنوب"_s, u"قسم الموارد البشرية"_s},
            {u"العدد: م.ب/6043"_s, u"التاريخ: 2024/09/15"_s},
            {u"إلى/ هيئة الحقول"_s, u"م/ ترقية"_s, u"تحية طيبة"_s,
                u"بناءً على محضر لجنة الترقيات المؤرخ في 2024/08/29، تقرر ترقية"_s,
                u"الموظف محمد جواد كاظم إلى الدرجة الرابعة براتب قدره 723,000 دينار"_s,
                u"اعتباراً من 2024/07/01 وفق قانون رواتب موظفي الدولة رقم 22 لسنة 2008."_s},
            {}, {u"المدير العام"_s}},
        {{u"ديوان الرقابة المالية"_s, u"دائرة تدقيق نشاط التعليم"_s},
            {u"العدد: ر/٩٠٨/٢٠٢٣"_s, u"التاريخ: ٢٧/١٢/٢٠٢٣"_s},
            {u"إلى/ وزارة التعليم العالي والبحث العلمي"_s, u"م/ نتائج التدقيق"_s,
                u"تحية طيبة وبعد"_s,
                u"نرفق لكم تقرير التدقيق للسنة المالية ٢٠٢٢ والبالغ عدد صفحاته ٤٨ صفحة،"_s,
                u"وقد تبين وجود فروقات بمبلغ قدره ٢٥٠٠٠٠٠ دينار في حسابات الأقسام"_s,
                u"يرجى الإجابة خلال ١٠ أيام من تاريخ التبلغ بهذا الكتاب."_s},
            {}, {u"رئيس الديوان"_s}},
        {{u"جمهورية العراق"_s, u"مجلس محافظة كربلاء"_s},
            {u"العدد: 1450"_s, u"التاريخ: 2024/04/21"_s},
            {u"إلى/ السيد مدير شركة النخيل للمقاولات العامة المحترم"_s, u"م/ دعوة"_s,
                u"تحية طيبة"_s, u"يسرنا دعوتكم لحضور حفل افتتاح مشروع مجمع المدارس النموذجية"_s,
                u"المنفذ من قبلكم بموجب العقد المرقم 17/ع/2022 بكلفة 3,675,000,000 دينار"_s,
                u"وذلك في تمام الساعة 9:30 من صباح يوم الخميس المصادف 2024/04/25."_s},
            {}, {u"مع التقدير"_s, u"رئيس المجلس"_s}},
    };
    return all;
}

// Fonts of Debian's Arabic font packages, none of them the program's own.
const QStringList fonts
    = {u"Amiri"_s, u"Scheherazade"_s, u"KacstBook"_s, u"KacstOffice"_s, u"Furat"_s, u"AlArabiya"_s};

// Chooses the encoder in files(). Fax is a TIFF too, but with its pages reduced to one bit.
enum class Kind { Png, Jpeg, Pdf, Tiff, Fax };

// The plans name these fields in designated initialisers, which must follow the order of
// declaration.
struct Scan
{
    // May exceed the list of fonts, as it is taken modulo its length: with six fonts, 7 means the
    // second.
    int font = 0;
    int dpi = 300;
    // Positive turns the page clockwise.
    double degrees = 0;
    double points = 13; // the body's size
    bool blur = false;
    int noise = 0; // the grain's strength, in grey levels
    int quality = 0; // JPEG's, when the page is kept as one
    // Drives the grain and the specks; files() replaces it with a seed of its own for each page.
    quint32 seed = 1;
};

ScoredScans::Page truthOf(const Letter &letter)
{
    // A reader may take the two header blocks one after the other or straight across the page, and
    // neither is wrong. `lines` holds the first order and `rows` the second; body, table and
    // closing are the same in both.
    ScoredScans::Page page;
    page.lines = letter.issuer + letter.reference + letter.body;
    page.rows = letter.body;
    QStringList header;
    // value() gives an empty string past the end of the shorter block, and trimmed() drops the
    // space left by the join. With three issuer lines and two reference lines, the third row is
    // the issuer's line alone.
    for (qsizetype i = 0; i < std::max(letter.issuer.size(), letter.reference.size()); ++i)
        header.append(
            QStringList {letter.issuer.value(i), letter.reference.value(i)}.join(u' ').trimmed());
    page.rows = header + letter.body;
    // A table row is one line in both orders, its cells joined from the right as they are read.
    for (const QStringList &row : letter.table) {
        page.lines.append(row.join(u' '));
        page.rows.append(row.join(u' '));
    }
    page.lines += letter.closing;
    page.rows += letter.closing;
    return page;
}

QImage draw(const Letter &letter, const Scan &scan)
{
    // An A4 sheet in inches times the resolution: about 2481 by 3507 dots at 300 dpi.
    const int width = int(8.27 * scan.dpi);
    const int height = int(11.69 * scan.dpi);
    QImage image(width, height, QImage::Format_Grayscale8);
    QRandomGenerator random(scan.seed);
    // Office paper through a scanner is not white.
    image.fill(QColor::fromRgb(0xF2, 0xF2, 0xF2));
    {
        // The braces end the painter before the loops below change the same image's pixels
        // directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(QColor::fromRgb(0x18, 0x18, 0x18));
        if (scan.degrees != 0) {
            // Turned about the page's centre: the origin moves there, the page turns, and the
            // origin moves back. One degree shifts a line by about 43 dots from edge to edge of a
            // page 2481 dots wide.
            painter.translate(width / 2.0, height / 2.0);
            painter.rotate(scan.degrees);
            painter.translate(-width / 2.0, -height / 2.0);
        }
        QFont font(fonts.at(scan.font % fonts.size()));
        // Points become dots: 13 × 300 / 72 gives 54 at 300 dpi, and 36 at 200 dpi. The line step
        // below is twice that, 108 or 72 dots, so the layout keeps its proportions at either
        // resolution.
        font.setPixelSize(int(scan.points * scan.dpi / 72.0));
        painter.setFont(font);
        const double step = font.pixelSize() * 2.0;
        const double margin = scan.dpi * 0.8;
        const QRectF area(margin, scan.dpi * 0.7, width - 2 * margin, height - 1.4 * scan.dpi);
        // AlignAbsolute is needed because the text runs from right to left: without it Qt would
        // mirror the sides, and "right" would mean the left edge.
        QTextOption right(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        right.setTextDirection(Qt::RightToLeft);
        QTextOption left(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
        left.setTextDirection(Qt::RightToLeft);
        QTextOption centre(Qt::AlignHCenter | Qt::AlignVCenter);
        centre.setTextDirection(Qt::RightToLeft);
        double y = area.top();
        // Both blocks share one row, which is what makes the two reading orders of truthOf()
        // possible.
        for (qsizetype i = 0; i < std::max(letter.issuer.size(), letter.reference.size()); ++i) {
            const QRectF row(area.left(), y, area.width(), step);
            painter.drawText(row, letter.issuer.value(i), right);
            painter.drawText(row, letter.reference.value(i), left);
            y += step;
        }
        y += step;
        for (const QString &line : letter.body) {
            painter.drawText(QRectF(area.left(), y, area.width(), step), line, right);
            y += step;
        }
        if (!letter.table.isEmpty()) {
            // Three columns from the right: a narrow one, a wide one, an amount.
            const QList<double> shares = {0.12, 0.5, 0.38};
            // At 300 dpi the area is 2001 dots wide and the table about 1600, which gives columns
            // of about 192, 800 and 608 dots.
            const double tableWidth = area.width() * 0.8;
            const double x0 = area.right() - tableWidth;
            painter.save();
            // Three dots thick at 300 dpi and two at 200, so the rules survive at the lower
            // resolution.
            painter.setPen(QPen(QColor::fromRgb(0x30, 0x30, 0x30), std::max(2, scan.dpi / 100)));
            // One rule more than there are rows: four rows have five.
            for (qsizetype r = 0; r <= letter.table.size(); ++r)
                painter.drawLine(QPointF(x0, y + r * step), QPointF(area.right(), y + r * step));
            double x = area.right();
            painter.drawLine(QPointF(x, y), QPointF(x, y + letter.table.size() * step));
            for (double share : shares) {
                x -= tableWidth * share;
                painter.drawLine(QPointF(x, y), QPointF(x, y + letter.table.size() * step));
            }
            // Gives the text pen back before the cells are written.
            painter.restore();
            for (const QStringList &cells : letter.table) {
                double cellRight = area.right();
                // The same shares as the vertical rules, again from the right, so the text falls
                // between them. There are three shares: a fourth cell would get no width.
                for (qsizetype c = 0; c < cells.size(); ++c) {
                    const double w = tableWidth * shares.value(c);
                    painter.drawText(QRectF(cellRight - w, y, w, step), cells.at(c), centre);
                    cellRight -= w;
                }
                y += step;
            }
        }
        y += step;
        // The signature's block stands on the left, as it is signed.
        for (const QString &line : letter.closing) {
            painter.drawText(QRectF(area.left(), y, area.width() * 0.45, step), line, centre);
            y += step;
        }
    }
    if (scan.blur) {
        // A scanner a little out of focus: the mean of each 3×3 square.
        const QImage sharp = image.copy();
        // Read from the untouched copy, since an already averaged neighbour would smear the blur
        // onward. The outermost pixels are left as they are, as they lack a full square around
        // them.
        for (int y = 1; y < height - 1; ++y) {
            uchar *out = image.scanLine(y);
            const uchar *rows[3]
                = {sharp.constScanLine(y - 1), sharp.constScanLine(y), sharp.constScanLine(y + 1)};
            for (int x = 1; x < width - 1; ++x) {
                int sum = 0;
                for (const uchar *r : rows)
                    sum += r[x - 1] + r[x] + r[x + 1];
                // The sum is at most 9 × 255, so the mean fits into a byte.
                out[x] = uchar(sum / 9);
            }
        }
    }
    if (scan.noise > 0) {
        for (int y = 0; y < height; ++y) {
            uchar *line = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                // Even over both signs: a strength of 12 draws 0 to 24 and takes off 12, which
                // gives -12 to 12. The clamp keeps a sum below 0 or above 255 from wrapping round
                // to the opposite shade.
                const int grain = int(random.bounded(2 * scan.noise + 1)) - scan.noise;
                line[x] = uchar(std::clamp(int(line[x]) + grain, 0, 255));
            }
        }
    }
    // Specks from the scanner's glass.
    for (int i = 0; i < 800; ++i) {
        // Two dots are kept free at the right and bottom, so a speck of 2 by 2 stays inside the
        // image. The grain has drawn from the same generator before, so changing the noise moves
        // the specks as well.
        const int x = int(random.bounded(width - 2));
        const int y = int(random.bounded(height - 2));
        const int size = scan.dpi >= 300 ? 2 : 1;
        for (int dy = 0; dy < size; ++dy)
            for (int dx = 0; dx < size; ++dx)
                image.scanLine(y + dy)[x + dx] = uchar(random.bounded(30, 140));
    }
    // Qt keeps resolution in dots per metre: 300 dpi becomes 11811 and 200 dpi becomes 7874. The
    // PNG and JPEG writers store it in the file, where a reader can find the page's real size.
    const int dpm = int(std::lround(scan.dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
}

// The default of -1 leaves the quality to Qt's own setting for the format.
QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// The page in Leptonica's form, which writes the kinds Qt does not: a PDF of JPEG pictures at
// their own resolution, a multi-page TIFF, a fax's G4.
PIX *pixOf(const QImage &image, int dpi, bool oneBit)
{
    // The caller owns what is returned and has to destroy it or hand it over.
    PIX *gray = pixCreate(image.width(), image.height(), 8);
    l_uint32 *data = pixGetData(gray);
    // The length of a row in 32-bit words, not bytes.
    const int wpl = pixGetWpl(gray);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *in = image.constScanLine(y);
        l_uint32 *line = data + y * wpl;
        for (int x = 0; x < image.width(); ++x)
            SET_DATA_BYTE(line, x, in[x]);
    }
    pixSetResolution(gray, dpi, dpi);
    if (!oneBit) return gray;
    // Darker than 150 becomes ink. The paper at 242 turns white; the text at 24, the table's rules
    // at 48 and the specks, 30 to 139, turn black. The result is a new picture, so the grey one is
    // destroyed here.
    PIX *binary = pixThresholdToBinary(gray, 150);
    pixDestroy(&gray);
    pixSetResolution(binary, dpi, dpi);
    return binary;
}

QByteArray take(l_uint8 *data, size_t size)
{
    // Copied first, then released with Leptonica's own function, which matches how the buffer was
    // allocated. A conversion that failed leaves null and zero, and the result is an empty array.
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    lept_free(data);
    return bytes;
}

QByteArray pdfOf(const QList<QImage> &pages, int dpi, int quality)
{
    PIXA *pixa = pixaCreate(int(pages.size()));
    // L_INSERT hands each picture over to the array, so destroying the array frees them all.
    for (const QImage &page : pages)
        pixaAddPix(pixa, pixOf(page, dpi, false), L_INSERT);
    l_uint8 *data = nullptr;
    size_t size = 0;
    // One resolution serves the whole document, so the pages given here should share it.
    pixaConvertToPdfData(pixa, dpi, 1.0, L_JPEG_ENCODE, quality, nullptr, &data, &size);
    pixaDestroy(&pixa);
    return take(data, size);
}

QByteArray tiffOf(const QList<QImage> &pages, const QList<int> &dpis, bool oneBit)
{
    PIXA *pixa = pixaCreate(int(pages.size()));
    // Unlike a PDF here, each page keeps its own resolution; `dpis` must have an entry for every
    // page.
    for (qsizetype i = 0; i < pages.size(); ++i)
        pixaAddPix(pixa, pixOf(pages.at(i), dpis.at(i), oneBit), L_INSERT);
    l_uint8 *data = nullptr;
    size_t size = 0;
    // The depth of a page decides its compression: one-bit pages are written as G4.
    pixaWriteMemMultipageTiff(&data, &size, pixa);
    pixaDestroy(&pixa);
    return take(data, size);
}

// The two lists run in parallel: the scan at an index damages the letter at the same index, so
// they must be equally long.
struct Planned
{
    Kind kind;
    QList<int> letters;
    QList<Scan> scans;
};

QString describe(const Scan &scan)
{
    // Damage that is absent is left out, as in "Amiri, 300 dpi, 0.5°, grain 12".
    QStringList parts = {
        fonts.at(scan.font % fonts.size()), u"%1 dpi"_s.arg(scan.dpi), u"%1°"_s.arg(scan.degrees)};
    if (scan.blur) parts.append(u"blur"_s);
    if (scan.noise) parts.append(u"grain %1"_s.arg(scan.noise));
    if (scan.quality) parts.append(u"JPEG q%1"_s.arg(scan.quality));
    return parts.join(u", "_s);
}

QStringList tokens(const QString &text)
{
    // Truth and reading both come through here, so a difference that the folding removes costs no
    // error.
    return ArabicFolding::fold(text).split(u' ', Qt::SkipEmptyParts);
}

// A number as printed, without the punctuation a sentence puts around it.
QString bare(const QString &word)
{
    // Trims the ends and leaves the inside alone: "(1,250,000)." gives "1,250,000". A word made of
    // punctuation gives an empty string.
    qsizetype from = 0, to = word.size();
    while (from < to && !word.at(from).isLetterOrNumber())
        ++from;
    while (to > from && !word.at(to - 1).isLetterOrNumber())
        --to;
    return word.mid(from, to - from);
}

bool hasDigit(const QString &word)
{
    // isDigit() accepts the Arabic-Indic digits as well as the Latin ones.
    return std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
}

int distance(const QStringList &a, const QStringList &b)
{
    // The edit distance counted in words, with one row of the table kept. Before step i, row[j] is
    // the cost of turning the first i - 1 words of `a` into the first j of `b`; the starting row
    // is that of inserting j words.
    QList<int> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Holds the value up and to the left, which the row itself has already overwritten by the
        // time it is needed.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            // The cheapest of a word lost, a word added, and a word kept or replaced. "x y z" read
            // as "x z" costs 1.
            row[j] = std::min(
                {above + 1, row[j - 1] + 1, diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    // With one side empty this is the other side's length.
    return row[b.size()];
}

// How many words two lines share.
int shared(QStringList a, const QStringList &b)
{
    // `a` is a copy that is used up, so a repeated word counts as often as both lines have it: "a
    // b b" and "b b c" share 2.
    int count = 0;
    for (const QString &w : b)
        if (a.removeOne(w)) ++count;
    return count;
}

} // namespace

namespace ScoredScans {

QList<File> files(int set, QStringList *missing)
{
    // Qt silently draws with another font when one is absent, so the caller is told which are; the
    // files are made all the same. A null pointer skips the check.
    if (missing) {
        missing->clear();
        const QStringList families = QFontDatabase::families();
        for (const QString &font : fonts)
            if (!families.contains(font)) missing->append(font);
    }
    // Set 1 uses the font three places on for the same letter. Since there are six fonts, set 2
    // comes back to those of set 0, with other seeds and angles.
    const int shift = set * 3;
    // Eight pages follow, so set 0 uses seeds 18 to 25 and set 1 uses 1018 to 1025, without
    // overlap.
    const quint32 seed = 17 + quint32(set) * 1000;
    // Each kind of file an office attaches, with the damage it usually carries.
    const QList<Planned> plan = {
        {Kind::Png, {0}, {{.font = 0 + shift, .degrees = set ? -0.4 : 0.5, .noise = 12}}},
        {Kind::Jpeg, {1},
            {{.font = 1 + shift, .degrees = set ? 1.3 : -1.0, .blur = true, .quality = 60}}},
        {Kind::Pdf, {2},
            {{.font = 2 + shift,
                .dpi = 200,
                .degrees = set ? -0.6 : 0.3,
                .noise = 10,
                .quality = 70}}},
        {Kind::Pdf, {3, 4},
            {{.font = 3 + shift, .degrees = set ? 0.3 : 0.8, .quality = 65},
                {.font = 4 + shift, .degrees = set ? -1.5 : -0.4, .blur = true, .quality = 65}}},
        {Kind::Tiff, {5, 6},
            {{.font = 5 + shift, .degrees = set ? 0.9 : 1.5, .noise = 14},
                {.font = 0 + shift + 1, .dpi = 200, .degrees = set ? -1.1 : -0.7, .blur = true}}},
        {Kind::Fax, {7}, {{.font = 1 + shift + 1, .dpi = 200, .degrees = set ? -0.9 : 1.2}}},
    };
    QList<File> out;
    quint32 n = 0;
    for (const Planned &p : plan) {
        File file;
        QList<QImage> images;
        QStringList how;
        QList<int> dpis;
        int quality = 0;
        for (qsizetype i = 0; i < p.letters.size(); ++i) {
            Scan scan = p.scans.at(i);
            // `n` runs on across the files, so no two pages of a set share their grain.
            scan.seed = seed + ++n;
            const Letter &letter = letters().at(p.letters.at(i));
            images.append(draw(letter, scan));
            file.pages.append(truthOf(letter));
            how.append(describe(scan));
            dpis.append(scan.dpi);
            // The last page's value stands for the whole file; the pages of a plan are given the
            // same one.
            quality = scan.quality;
        }
        // Named after its first letter, counted from one: the PDF of letters 3 and 4 is
        // "letter4.pdf".
        const QString stem = u"letter%1"_s.arg(p.letters.first() + 1);
        switch (p.kind) {
        case Kind::Png:
            file.name = stem + u".png"_s;
            file.content = encoded(images.first(), "PNG");
            break;
        case Kind::Jpeg:
            file.name = stem + u".jpg"_s;
            file.content = encoded(images.first(), "JPEG", quality);
            break;
        case Kind::Pdf:
            file.name = stem + u".pdf"_s;
            // The first page's resolution is applied to all pages, which holds as the plans give a
            // PDF's pages one resolution.
            file.content = pdfOf(images, dpis.first(), quality);
            break;
        case Kind::Tiff:
            // Pages of two resolutions, as a scanner's batch sometimes has.
            file.name = stem + u".tif"_s;
            file.content = tiffOf(images, dpis, false);
            break;
        case Kind::Fax:
            file.name = stem + u"_fax.tif"_s;
            // The page's grey levels are lost here, in the one-bit conversion, and not in draw().
            file.content = tiffOf(images, dpis, true);
            how.last() += u", one bit, G4"_s;
            break;
        }
        file.how = how.join(u" | "_s);
        out.append(file);
    }
    return out;
}

File fax(int pages)
{
    File file;
    file.name = u"fax.tif"_s;
    file.how = u"%1 pages, 200 dpi, one bit, G4"_s.arg(pages);
    QList<QImage> images;
    QList<int> dpis;
    for (int i = 0; i < pages; ++i) {
        // The eight letters repeat, while the font changes with each page and the tilt goes
        // through -0.3, 0 and 0.3 degrees. The same letter, font and tilt meet again after 24
        // pages, with another seed.
        const Letter &letter = letters().at(i % letters().size());
        images.append(draw(letter,
            {.font = i, .dpi = 200, .degrees = 0.3 * (i % 3) - 0.3, .seed = quint32(900 + i)}));
        dpis.append(200);
        file.pages.append(truthOf(letter));
    }
    file.content = tiffOf(images, dpis, true);
    return file;
}

Score &Score::operator+=(const Score &other)
{
    // Counts are added and not rates, so in a total a long page weighs more than a short one.
    words += other.words;
    wordErrors += other.wordErrors;
    numbers += other.numbers;
    numbersExact += other.numbersExact;
    lines += other.lines;
    linesInOrder += other.linesInOrder;
    return *this;
}

Score score(const Page &truth, const QString &read)
{
    QList<QStringList> readLines;
    QStringList readWords;
    for (const QString &line : read.split(u'\n')) {
        const QStringList words = tokens(line);
        // Blank lines are dropped, so a line's place below is its rank among the lines that hold
        // words.
        if (words.isEmpty()) continue;
        readLines.append(words);
        readWords += words;
    }
    Score best;
    bool first = true;
    // Each reading order is scored in full, and one result is returned whole: figures of the two
    // are never mixed. A page without any text gives a score of zeros.
    for (const QStringList &lines : {truth.lines, truth.rows}) {
        if (lines.isEmpty()) continue;
        Score s;
        QStringList truthWords;
        QList<QStringList> truthLines;
        for (const QString &line : lines) {
            truthLines.append(tokens(line));
            truthWords += truthLines.last();
        }
        s.words = int(truthWords.size());
        // Words read that are not in the truth count as well, so this can exceed the number of
        // true words.
        s.wordErrors = distance(truthWords, readWords);
        // Numbers are matched wherever they stand on the page, exactly and once each: if the truth
        // has "30" twice and it was read once, one of two is exact. A number in the wrong place
        // thus costs word errors but not this figure.
        QStringList numbersRead;
        for (const QString &w : readWords)
            if (hasDigit(w)) numbersRead.append(bare(w));
        for (const QString &w : truthWords) {
            if (!hasDigit(w)) continue;
            ++s.numbers;
            if (numbersRead.removeOne(bare(w))) ++s.numbersExact;
        }
        // Each line of the truth where most of its words were read; in order when those places
        // rise down the page (two lines read as one are in order).
        QList<int> places;
        for (const QStringList &line : std::as_const(truthLines)) {
            // The first of equally good lines wins. A line of five words needs three of them in
            // one place, a line of four needs two; sharing no word leaves -1.
            int where = -1, most = 0;
            for (qsizetype i = 0; i < readLines.size(); ++i)
                if (const int n = shared(readLines.at(i), line); n > most) {
                    most = n;
                    where = int(i);
                }
            if (where >= 0 && most * 2 >= line.size()) places.append(where);
        }
        // Counts the true lines that were found, not all of them; the lost ones show up as word
        // errors.
        s.lines = int(places.size());
        QList<int> longest; // the longest run that does not fall
        // The entry at index k is the smallest last place of any run of k + 1 lines. upper_bound
        // lets equal places extend a run. Places 0, 2, 1, 1, 3 give 4: the second 1 is added after
        // the first has replaced the 2. The list's length is the answer; its contents need not be
        // a real run.
        for (int p : std::as_const(places)) {
            const auto at = std::upper_bound(longest.begin(), longest.end(), p);
            if (at == longest.end())
                longest.append(p);
            else
                *at = p;
        }
        s.linesInOrder = int(longest.size());
        // On a tie the first order, block by block, is kept.
        if (first || s.wordErrors < best.wordErrors) best = s;
        first = false;
    }
    return best;
}

Score score(const File &file, const QString &read)
{
    // Pages are expected to be separated by form feeds. A page missing from the reading is scored
    // as empty text, so all its words count as errors; text after the file's last page is ignored.
    const QStringList pages = read.split(u'\f');
    Score total;
    for (qsizetype i = 0; i < file.pages.size(); ++i)
        total += score(file.pages.at(i), pages.value(i));
    return total;
}

} // namespace ScoredScans
