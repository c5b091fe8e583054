// The print service through its real implementation: the preview of the very bytes, Qt's own
// save dialog, and Qt's print dialog printing to a PDF file, as a clerk without a printer
// would.
#include "app_harness.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/platform.h"
#include "data/date_text.h"
#include "reports/print_preview.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray twoPages()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), u"الصفحة الأولى"_s);
    writer.newPage();
    painter.drawText(QPointF(100, 100), u"الصفحة الثانية"_s);
    painter.end();
    return bytes;
}

template<typename T> T *openTopLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible()) return d;
    return nullptr;
}

int pagesOf(const QString &path)
{
    QPdfDocument document;
    document.load(path);
    return document.pageCount();
}

} // namespace

class PrintPreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppHarness::start();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        Platform::registerServices();
    }

    void previewSavesAndPrintsTheSameBytes()
    {
        auto *page = new QWidget;
        AppHarness::window(page);
        const QByteArray pdf = twoPages();
        bool closed = false;
        [](QWidget *context, QByteArray bytes, bool &done) -> QCoro::Task<> {
            co_await PrintService::current()->present(context, u"employee_file"_s, bytes);
            done = true;
        }(page, pdf, closed);

        PrintPreview *preview = nullptr;
        QTRY_VERIFY((preview = page->window()->findChild<PrintPreview *>()));
        QCOMPARE(preview->document()->pageCount(), 2);

        // "حفظ PDF" through Qt's save dialog: the file holds the previewed bytes exactly.
        preview->findChild<QPushButton *>(u"savePdfButton"_s)->click();
        QFileDialog *save = nullptr;
        QTRY_VERIFY((save = openTopLevel<QFileDialog>()));
        // Offered under the job's name in the Documents folder.
        QCOMPARE(save->selectedFiles().first(),
            QDir(AppHarness::home().documents()).filePath(u"employee_file.pdf"_s));
        const QString saved = QDir(AppHarness::home().path()).filePath(u"ملف الموظف.pdf"_s);
        save->selectFile(saved);
        QMetaObject::invokeMethod(save, "accept");
        QTRY_VERIFY(QFile::exists(saved));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pdf);
        // Where it went is said and can be copied, and the message leaves the preview's
        // buttons in sight.
        MessageBar *bar = MessageBar::of(preview);
        QTRY_COMPARE(bar->text(), u"تم حفظ الملف في "_s + isolatedPath(saved));
        QVERIFY(bar->copyButton()->isVisible());
        QCOMPARE(bar->showing()->copyText, QDir::toNativeSeparators(saved));
        for (auto *button : preview->findChildren<QPushButton *>()) {
            const QRect at(button->mapTo(page->window(), QPoint()), button->size());
            QVERIFY2(!bar->geometry().intersects(at), qPrintable(button->text()));
        }
        AppHarness::shot(page, u"print-preview-saved"_s);
        bar->dismiss();

        // "طباعة" through Qt's print dialog, to a PDF file: every page is printed.
        preview->findChild<QPushButton *>(u"printButton"_s)->click();
        QPrintDialog *print = nullptr;
        QTRY_VERIFY((print = openTopLevel<QPrintDialog>()));
        const QString printed = QDir(AppHarness::home().path()).filePath(u"printed.pdf"_s);
        // The dialog's last printer is "Print to File (PDF)", in whatever language.
        auto *printers = print->findChild<QComboBox *>(u"printers"_s);
        printers->setCurrentIndex(printers->count() - 1);
        print->findChild<QLineEdit *>(u"filename"_s)->setText(printed);
        QMetaObject::invokeMethod(print, "accept");
        QTRY_VERIFY(QFile::exists(printed) && pagesOf(printed) == 2);

        preview->findChild<QPushButton *>(u"closeButton"_s)->click();
        QTRY_VERIFY(closed);
    }

    // The preview takes the window's height for the pages; on a laptop's low window the
    // pages give up height and the buttons stay under them, clear.
    void previewFitsTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1280 x 720") << QSize(1280, 720);
        QTest::newRow("1000 x 560") << QSize(1000, 560);
    }
    void previewFitsTheWindow()
    {
        QFETCH(QSize, window);
        auto *page = new QWidget;
        AppHarness::window(page, window.width(), window.height());
        [](QWidget *context, QByteArray bytes) -> QCoro::Task<> {
            co_await PrintService::current()->present(context, u"employee_file"_s, bytes);
        }(page, twoPages());
        PrintPreview *preview = nullptr;
        QTRY_VERIFY((preview = page->window()->findChild<PrintPreview *>()));
        QTRY_VERIFY(preview->isVisible());
        QVERIFY(page->window()->rect().contains(preview->geometry()));
        auto *view = preview->findChild<QPdfView *>();
        const int viewBottom = view->mapTo(preview, QPoint(0, view->height())).y();
        for (auto *button : preview->findChildren<QPushButton *>()) {
            const int top = button->mapTo(preview, QPoint()).y();
            QVERIFY2(top >= viewBottom,
                qPrintable(u"%1 at %2, the page ends at %3"_s.arg(button->text())
                               .arg(top)
                               .arg(viewBottom)));
        }
        // The pages, not a strip of them: most of the window's height.
        QVERIFY2(view->height() >= window.height() / 2,
            qPrintable(u"the pages are %1 px high"_s.arg(view->height())));
        AppHarness::shot(page, u"print-preview-%1x%2"_s.arg(window.width()).arg(window.height()));
        preview->findChild<QPushButton *>(u"closeButton"_s)->click();
        QTRY_VERIFY(!page->window()->findChild<PrintPreview *>());
    }
};

QTEST_MAIN(PrintPreviewTest)
#include "tst_print_preview.moc"
