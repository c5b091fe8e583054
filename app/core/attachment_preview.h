#pragma once

#include "dialog_card.h"

#include <QCoroTask>
#include <QImage>
#include <QPushButton>
#include <QString>
#include <optional>

class QLabel;
class QScrollArea;

// One page of an archived file drawn as a picture, off the UI thread: scans and photos scaled
// to fit, PDFs page by page through Qt PDF.
namespace AttachmentRender {

enum class Kind { Image, Pdf, Other };
Kind kindOf(const QString &fileName);

struct Page
{
    QImage image; // null when nothing could be drawn
    int pages = 0; // how many the file has (1 for a picture)
    QString problem; // in Arabic, when nothing could be drawn
    bool missing = false; // the file is not there (or not where it may be read)
};
// Where a file to draw lies: in the archive folder (then a link in it that leads out is not
// followed), or in the scan inbox, outside it.
enum class Place { Archive, Inbox };
// Page `page` (from 0) of the file at `fullPath`, as large as fits in `box` (device pixels).
QCoro::Task<Page> page(QString fullPath, int page, QSize box, Place place = Place::Archive);
// The same on the calling thread, for work already off the UI thread.
Page drawNow(const QString &fullPath, int page, QSize box, Place place = Place::Archive);
// The stored file's full path when the program can show it (a PDF or a picture inside the
// archive folder), else nothing. Reads nothing from the disk.
std::optional<QString> previewable(const std::optional<QString> &storedPath);

} // namespace AttachmentRender

// A small picture of an attachment's first page beside the button that attaches it; pressed
// (or Enter), it opens the attachment in AttachmentViewer. Hidden while there is none.
class AttachmentThumb : public QPushButton
{
    Q_OBJECT

public:
    explicit AttachmentThumb(QWidget *parent = nullptr);
    // The stored path of the attachment shown, or nothing.
    void setPath(const std::optional<QString> &storedPath);
    std::optional<QString> path() const { return _stored; }
    // Until the picture of the latest path is drawn.
    bool isDrawing() const { return _drawing; }

signals:
    void drawn();

private:
    QCoro::Task<> draw();

    std::optional<QString> _stored;
    quint64 _request = 0;
    bool _drawing = false;
};

// A letter's or a document's attachment seen inside the program, in a dialog of its own: the
// page as large as the window allows, zoom, page arrows, and the keyboard (PageDown and
// PageUp or the arrows turn pages, Ctrl and + or - zoom, Ctrl+0 fits the page).
class AttachmentViewer : public DialogCard
{
    Q_OBJECT

public:
    static QCoro::Task<> run(QWidget *context, QString storedPath);
    // A scan waiting in the inbox, outside the archive folder.
    static QCoro::Task<> runInbox(QWidget *context, QString fullPath);

    explicit AttachmentViewer(QString storedPath, QWidget *parent = nullptr);
    AttachmentViewer(QString fullPath, AttachmentRender::Place place, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // As tall as the window allows, whatever its wrapped message would need.
    bool hasHeightForWidth() const override { return false; }

    int page() const { return _page; }
    int pageCount() const { return _pages; }
    double zoom() const { return _zoom; }
    void showPage(int page);
    void setZoom(double zoom);
    // The picture now shown (null while drawing or when there is none).
    QImage shownImage() const { return _shown; }
    // Until the first page is drawn, or has failed.
    bool isDrawing() const { return _drawing; }

signals:
    void drawn();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> draw();
    void showState();

    QString _stored;
    QString _full;
    AttachmentRender::Place _place = AttachmentRender::Place::Archive;
    int _page = 0;
    int _pages = 0;
    double _zoom = 1;
    bool _drawing = true;
    bool _missing = false;
    quint64 _request = 0;
    QImage _shown;
    QLabel *_picture;
    QLabel *_message;
    QScrollArea *_scroll;
    QLabel *_pageLabel;
    QLabel *_zoomLabel;
    QPushButton *_previous;
    QPushButton *_next;
};
