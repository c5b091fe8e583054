#include "app_harness.h"
#include "core/async.h"
#include "core/attachment_preview.h"
#include "core/card_list.h"
#include "core/modal_overlay.h"
#include "data/app_files.h"
#include "hostile_pdf.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A scan of `pages` A4 pages, each filled with its own grey, so that pages tell apart.
QString storePdf(const QString &stored, int pages)
{
    const QString full = QDir(AppFiles::root()).filePath(stored);
    QDir().mkpath(QFileInfo(full).path());
    QPdfWriter writer(full);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        painter.fillRect(QRect(QPoint(), writer.pageLayout().paintRectPixels(72).size()),
            QColor(40 * page, 40 * page, 40 * page));
    }
    painter.end();
    return stored;
}

QColor centreOf(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

// An attachment seen inside the program: PDFs page by page, pictures fitted, zoom, keyboard,
// and a plain word for what cannot be shown.
class AttachmentPreviewTest : public QObject
{
    Q_OBJECT

    QWidget *page = nullptr;

    AttachmentViewer *open(const QString &stored)
    {
        launch(AttachmentViewer::run(page, stored), u"viewer under test"_s);
        AttachmentViewer *viewer = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (viewer = page->window()->findChild<AttachmentViewer *>()); }))
            qFatal("the viewer never opened");
        // A file beyond drawing takes until its reader is ended.
        if (!QTest::qWaitFor([&] { return !viewer->isDrawing(); }, 30'000))
            qFatal("the first page was never drawn");
        return viewer;
    }
private slots:
    void initTestCase() { AppHarness::start(); }
    void init()
    {
        AppHarness::reset();
        page = new QWidget;
        AppHarness::window(page);
    }

    void aPdfIsShownPageByPage()
    {
        AttachmentViewer *viewer = open(storePdf(u"incoming/1_كتاب.pdf"_s, 3));
        QCOMPARE(viewer->pageCount(), 3);
        QCOMPARE(viewer->findChild<QLabel *>(u"pageLabel"_s)->text(), u"صفحة 1 من 3"_s);
        QCOMPARE(centreOf(viewer->shownImage()), QColor(0, 0, 0));
        QVERIFY(!viewer->findChild<QPushButton *>(u"previousPage"_s)->isEnabled());
        AppHarness::shot(page->window(), u"attachment-viewer"_s);

        // The keyboard turns pages: on, to the end, and back to the start.
        QSignalSpy drawn(viewer, &AttachmentViewer::drawn);
        QTest::keyClick(viewer, Qt::Key_PageDown);
        QTRY_COMPARE(drawn.size(), 1);
        QCOMPARE(viewer->page(), 1);
        QCOMPARE(centreOf(viewer->shownImage()), QColor(40, 40, 40));
        QTest::keyClick(viewer, Qt::Key_End);
        QTRY_COMPARE(drawn.size(), 2);
        QCOMPARE(centreOf(viewer->shownImage()), QColor(80, 80, 80));
        QCOMPARE(viewer->findChild<QLabel *>(u"pageLabel"_s)->text(), u"صفحة 3 من 3"_s);
        QVERIFY(!viewer->findChild<QPushButton *>(u"nextPage"_s)->isEnabled());
        QTest::keyClick(viewer, Qt::Key_PageDown); // nothing beyond the last page
        QTest::keyClick(viewer, Qt::Key_Home);
        QTRY_COMPARE(drawn.size(), 3);
        QCOMPARE(viewer->page(), 0);

        // Zoomed in, the page is drawn larger, and fitted again with Ctrl+0.
        const QSize fitted = viewer->shownImage().size();
        viewer->findChild<QPushButton *>(u"zoomIn"_s)->click();
        QTRY_COMPARE(drawn.size(), 4);
        QVERIFY(viewer->shownImage().width() > fitted.width());
        QCOMPARE(viewer->findChild<QLabel *>(u"zoomLabel"_s)->text(), u"125٪"_s);
        QTest::keyClick(viewer, Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(drawn.size(), 5);
        QCOMPARE(viewer->shownImage().size(), fitted);
    }

    void aPictureIsFittedAndOthersAreSaidPlainly_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QImage wide(2400, 600, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            wide.save(&buffer, "PNG");
        }
        QTest::newRow("picture") << u"photos/1_مسح.png"_s << png << QString();
        QByteArray tiff;
        {
            QBuffer buffer(&tiff);
            buffer.open(QIODevice::WriteOnly);
            wide.save(&buffer, "TIFF");
        }
        // Scanners' own format, read through Qt's image formats.
        QTest::newRow("tiff scan") << u"incoming/1_مسح.tif"_s << tiff << QString();
        QTest::newRow("office document")
            << u"documents/1_تقرير.docx"_s << QByteArray("PK\x03\x04")
            << u"لا تتوفر معاينة لهذا النوع من الملفات؛ افتحه بالبرنامج المرتبط به."_s;
        QTest::newRow("damaged picture") << u"photos/2_تالفة.jpg"_s << QByteArray("not a jpeg")
                                         << u"تعذرت قراءة الصورة؛ قد يكون الملف تالفاً."_s;
        QTest::newRow("damaged pdf") << u"incoming/2_تالف.pdf"_s << QByteArray("%PDF-1.4 cut")
                                     << u"تعذرت قراءة ملف PDF؛ قد يكون تالفاً."_s;
        // Forms drawing each other four times, sixteen deep: the reader that draws it is
        // ended over its memory, and the viewer says so.
        QTest::newRow("pdf beyond drawing")
            << u"incoming/4_نماذج.pdf"_s << HostilePdf::nestedForms(16)
            << u"تعذّر عرض الملف: إنه أعقد أو أكبر مما يُعرض."_s;
        QTest::newRow("missing") << u"incoming/3_غائب.pdf"_s << QByteArray()
                                 << u"الملف غير موجود في الأرشيف."_s;
    }
    void aPictureIsFittedAndOthersAreSaidPlainly()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        if (!bytes.isEmpty()) AppHarness::store(stored, bytes);
        AttachmentViewer *viewer = open(stored);
        auto *said = viewer->findChild<QLabel *>(u"previewMessage"_s);
        if (message.isEmpty()) {
            const QImage shown = viewer->shownImage();
            const QSize room
                = viewer->findChild<QLabel *>(u"attachmentPicture"_s)->parentWidget()->size();
            QVERIFY(shown.width() <= room.width() * shown.devicePixelRatio() + 1);
            QCOMPARE(qRound(double(shown.width()) / shown.height()), 4); // its own proportions
            QVERIFY(!said->isVisible());
        } else {
            QVERIFY(viewer->shownImage().isNull());
            QCOMPARE(said->text(), message);
            QVERIFY(said->isVisible());
        }
    }

    // A card with an attachment shows its first page, drawn off the UI thread the first time
    // the card is painted; a card whose file cannot be shown keeps its icon.
    void cardsShowTheFirstPage()
    {
        auto *list = new CardListView(page);
        list->resize(600, 400);
        list->show();
        Card scanned;
        scanned.title = u"كتاب بمرفق"_s;
        scanned.icon = u"move_to_inbox"_s;
        scanned.pagePath
            = AttachmentRender::previewable(storePdf(u"incoming/1_مسح.pdf"_s, 1)).value();
        Card other = scanned;
        other.pagePath = AttachmentRender::previewable(
            AppHarness::store(u"incoming/2_مسح.pdf"_s, "%PDF-1.4 cut"))
                             .value();
        Card plain = scanned;
        plain.pagePath.clear();
        // A file that cannot be shown is not offered as a page at all.
        QVERIFY(!AttachmentRender::previewable(u"documents/1_تقرير.docx"_s));
        QVERIFY(!AttachmentRender::previewable(u"../outside.pdf"_s));
        list->cards()->setCards({scanned, other, plain});
        CardListModel *cards = list->cards();
        const auto pageOf = [cards](int row) {
            return cards->data(cards->index(row), CardListModel::PageRole).value<QImage>();
        };
        list->viewport()->repaint();
        QTRY_VERIFY(!pageOf(0).isNull());
        QCOMPARE(centreOf(pageOf(0)), QColor(0, 0, 0));
        QVERIFY(pageOf(2).isNull());
        QTRY_VERIFY(cards->data(cards->index(1), CardListModel::PageRole).isValid());
        QVERIFY(pageOf(1).isNull()); // the damaged file: the icon stays
        AppHarness::shot(page->window(), u"cards-with-pages"_s);
    }

    // Beside the attach button: hidden without a file, a picture of the first page with one,
    // and the viewer when pressed.
    void theThumbnailOpensTheViewer()
    {
        auto *thumb = new AttachmentThumb(page);
        QVERIFY(thumb->isHidden());
        thumb->setPath(storePdf(u"outgoing/1_رد.pdf"_s, 2));
        QVERIFY(!thumb->isHidden());
        QTRY_VERIFY(!thumb->isDrawing());
        const QImage drawn = thumb->icon().pixmap(thumb->iconSize()).toImage();
        QCOMPARE(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(0, 0, 0));

        QTest::keyClick(thumb, Qt::Key_Space);
        AttachmentViewer *viewer = nullptr;
        QTRY_VERIFY((viewer = page->window()->findChild<AttachmentViewer *>()));
        QTRY_VERIFY(!viewer->isDrawing());
        QCOMPARE(viewer->pageCount(), 2);
        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_VERIFY(!page->window()->findChild<AttachmentViewer *>());

        thumb->setPath(std::nullopt);
        QVERIFY(thumb->isHidden());
    }
};

QTEST_MAIN(AttachmentPreviewTest)
#include "tst_attachment_preview.moc"
