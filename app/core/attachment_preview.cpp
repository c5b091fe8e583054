/*
 * Judges whether a file can be previewed, draws one page of it as a picture, and shows that
 * picture on a thumbnail button and in a dialog with page turning and zoom. Both widgets take the
 * same path: AttachmentRender::page() runs drawNow() in the background, the reading process draws,
 * and the waiting coroutine resumes to put up the result. The widget may be gone or want something
 * else by then, so both draw() methods number their requests and drop a result that has been
 * overtaken. In the viewer, turning, zooming and resizing lead to draw(), and showState() then
 * brings labels and buttons in line with what came back.
 */
#include "attachment_preview.h"

#include "async.h"
#include "button.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/background.h"
#include "data/date_text.h"
#include "dialogs.h"
#include "elided_label.h"
#include "icons.h"
#include "modal_overlay.h"
#include "reading/reader_process.h"
#include "theme.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace AttachmentRender {

// Goes by the last suffix and never opens the file: "scan.PDF" gives Pdf, "a.pdf.png" gives Image,
// and a name without a suffix gives Other.
Kind kindOf(const QString &fileName)
{
    const QString ending = QFileInfo(fileName).suffix().toLower();
    if (ending == u"pdf"_s) return Kind::Pdf;
    const QByteArray format = ending.toLatin1();
    // The list depends on the image plugins installed beside the program, so the same name can be
    // an Image on one machine and Other on another. Its names are lower case, hence toLower()
    // above.
    if (!format.isEmpty() && QImageReader::supportedImageFormats().contains(format))
        return Kind::Image;
    return Kind::Other;
}

namespace {

// Drawn by the reading process: a PDF or picture that loops or swells costs it, not the window
// (nor the PDF library's lock, which the print preview takes on the UI thread).
Page drawn(const QString &path, int page, QSize box)
{
    const ReaderProcess::Drawing drawing = ReaderProcess::draw(path, page, box);
    Page out;
    out.image = drawing.image;
    out.pages = drawing.pages;
    out.problem = drawing.problem;
    // A null picture must not leave here without words, or the viewer would show an empty body
    // with no reason.
    if (out.image.isNull() && out.problem.isEmpty()) out.problem = u"تعذر عرض هذه الصفحة."_s;
    return out;
}

} // namespace

// Blocks the calling thread until the reading process has answered. Failures found here come back
// as a Page with a problem text, so a caller reads the result instead of catching AppError.
Page drawNow(const QString &fullPath, int page, QSize box, Place place)
{
    if (place == Place::Archive) {
        try {
            AppFiles::ensureLocal(fullPath);
        } catch (const AppError &e) {
            // NotFound falls through to the isFile() test, which words it for the archive; another
            // kind of AppError is told in its own text.
            if (e.kind() != AppError::Kind::NotFound) return {{}, 0, e.text(), true};
        }
    }
    if (!QFileInfo(fullPath).isFile())
        return {{}, 0,
            place == Place::Archive ? u"الملف غير موجود في الأرشيف."_s
                                    : u"لم يعد الملف في صندوق المسح."_s,
            true};
    // Tested after existence, so that an absent file is reported as absent and not as lying
    // outside. An inbox file lies outside the archive by nature and skips this.
    if (place == Place::Archive && !AppFiles::staysInside(fullPath))
        return {{}, 0, u"الملف خارج مجلد الأرشيف."_s, true};
    switch (kindOf(fullPath)) {
    case Kind::Pdf:
    case Kind::Image:
        return drawn(fullPath, page, box);
    case Kind::Other:
        break;
    }
    // missing stays false: the file is there, only without a preview, and the viewer leaves its
    // open button enabled.
    return {{}, 0, u"لا تتوفر معاينة لهذا النوع من الملفات؛ افتحه بالبرنامج المرتبط به."_s};
}

// The parameters are taken by value because the coroutine outlives the caller's expression; a
// reference could dangle once it suspends. The lambda copies them again for the worker.
QCoro::Task<Page> page(QString fullPath, int page, QSize box, Place place)
{
    co_return co_await Background::run(
        [fullPath, page, box, place]() -> Page { return drawNow(fullPath, page, box, place); });
}

// Decided from the path and its suffix alone, so a path given back may still fail in drawNow().
std::optional<QString> previewable(const std::optional<QString> &storedPath)
{
    try {
        const std::optional<QString> full = AppFiles::resolve(storedPath);
        if (full && kindOf(*full) != Kind::Other) return full;
    } catch (const AppError &) {
        // Outside the archive folder: nothing to show.
    }
    return std::nullopt;
}

} // namespace AttachmentRender

AttachmentThumb::AttachmentThumb(QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(u"attachmentThumb"_s);
    setProperty("variant", u"outlined"_s);
    setToolTip(u"معاينة المرفق"_s);
    setAccessibleName(u"معاينة المرفق"_s);
    setIconSize({72, 72});
    setFixedSize(88, 88);
    setVisible(false);
    connect(this, &QPushButton::clicked, this, [this] {
        // The viewer gets its own copy of the path, so a later setPath() does not change a dialog
        // already open.
        if (_stored) launch(AttachmentViewer::run(this, *_stored), u"attachment preview"_s);
    });
}

void AttachmentThumb::setPath(const std::optional<QString> &storedPath)
{
    // A path of blanks counts as none, and the button hides.
    _stored = storedPath && !storedPath->trimmed().isEmpty() ? storedPath : std::nullopt;
    setVisible(_stored.has_value());
    // Replaces the previous attachment's picture at once; it stays if the new one cannot be drawn.
    setIcon(Icons::icon(u"description"_s, Theme::colors().primary));
    if (_stored) launch(draw(), u"attachment thumbnail"_s);
}

QCoro::Task<> AttachmentThumb::draw()
{
    QPointer<AttachmentThumb> self(this);
    // A later call raises _request, so an earlier one that resumes afterwards sees a different
    // number and leaves the icon, _drawing and the signal to its successor.
    const quint64 request = ++_request;
    _drawing = true;
    std::optional<QString> full;
    try {
        full = AppFiles::resolve(_stored);
    } catch (const AppError &) { }
    // At a ratio of 1.5 the 72 by 72 icon is asked for as 108 by 108 device pixels; the same ratio
    // set on the pixmap brings it back to 72.
    const qreal ratio = devicePixelRatioF();
    AttachmentRender::Page result;
    if (full)
        result = co_await AttachmentRender::page(*full, 0, (QSizeF(iconSize()) * ratio).toSize());
    // self is tested first, since reading _request of a deleted button would touch freed memory.
    if (!self || request != _request) co_return;
    _drawing = false;
    if (!result.image.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(result.image);
        pixmap.setDevicePixelRatio(ratio);
        setIcon(QIcon(pixmap));
    }
    // Sent after a failure too, so a listener waiting for the end of drawing is not left hanging.
    emit drawn();
}

QCoro::Task<> AttachmentViewer::run(QWidget *context, QString storedPath)
{
    co_await ModalOverlay::run(context, new AttachmentViewer(std::move(storedPath)));
}

QCoro::Task<> AttachmentViewer::runInbox(QWidget *context, QString fullPath)
{
    co_await ModalOverlay::run(
        context, new AttachmentViewer(std::move(fullPath), AttachmentRender::Place::Inbox));
}

AttachmentViewer::AttachmentViewer(QString fullPath, AttachmentRender::Place place, QWidget *parent)
    : AttachmentViewer(QString(), parent)
{
    // The delegated constructor has built the widgets for an archive file. Place, path and title
    // are replaced here, before the first draw() reads them.
    _place = place;
    _full = std::move(fullPath);
    setTitle(shownFileName(QFileInfo(_full).fileName()));
    // Not the archive's yet: it opens from the archive once registered.
    findChild<QPushButton *>(u"openExternally"_s)->hide();
}

AttachmentViewer::AttachmentViewer(QString storedPath, QWidget *parent)
    : DialogCard(shownFileName(AppFiles::originalName(storedPath)), parent)
    , _stored(std::move(storedPath))
    , _picture(new QLabel)
    , _message(new QLabel)
    , _scroll(new QScrollArea)
    , _pageLabel(new QLabel)
    , _zoomLabel(new QLabel)
{
    setObjectName(u"attachmentViewer"_s);
    setMaximumCardWidth(1100);
    try {
        _full = AppFiles::resolve(_stored).value_or(QString());
    } catch (const AppError &) {
        _full.clear(); // said when drawing: not in the archive
    }
    const Theme::Colors &c = Theme::colors();

    auto *bar = new QHBoxLayout;
    bar->setSpacing(4);
    // Adds the button to the bar at once, so the order of the calls is the order on the bar.
    const auto tool = [&c, bar](const QString &icon, const QString &name, const QString &tip) {
        auto *button = new Button(Icons::icon(icon, c.primary), QString());
        button->setObjectName(name);
        button->setProperty("variant", u"text"_s);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        bar->addWidget(button);
        return button;
    };
    // In a right-to-left window the next page lies to the left.
    _previous = tool(u"chevron_right"_s, u"previousPage"_s, u"الصفحة السابقة"_s);
    _pageLabel->setObjectName(u"pageLabel"_s);
    bar->addWidget(_pageLabel);
    _next = tool(u"chevron_left"_s, u"nextPage"_s, u"الصفحة التالية"_s);
    bar->addStretch(1);
    // showState() looks up the zoom buttons and the open button by object name; a name changed
    // here must change there too.
    QPushButton *zoomOut = tool(u"zoom_out"_s, u"zoomOut"_s, u"تصغير"_s);
    _zoomLabel->setObjectName(u"zoomLabel"_s);
    bar->addWidget(_zoomLabel);
    QPushButton *zoomIn = tool(u"zoom_in"_s, u"zoomIn"_s, u"تكبير"_s);
    QPushButton *fit = tool(u"fit_screen"_s, u"fitPage"_s, u"ملاءمة الصفحة للنافذة"_s);
    content()->addLayout(bar);

    _picture->setAlignment(Qt::AlignCenter);
    _picture->setObjectName(u"attachmentPicture"_s);
    _message->setObjectName(u"previewMessage"_s);
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    auto *body = new QWidget;
    auto *stack = new QVBoxLayout(body);
    stack->addWidget(_picture, 1);
    stack->addWidget(_message, 1);
    _scroll->setWidget(body);
    // Lets the body fill the viewport, so a small page sits in the middle, while a larger one
    // brings up scroll bars.
    _scroll->setWidgetResizable(true);
    _scroll->setAlignment(Qt::AlignCenter);
    _scroll->setMinimumSize(320, 200);
    _scroll->setStyleSheet(
        u"QScrollArea { background: %1; border: none; }"_s.arg(c.previewBackground.name()));
    body->setStyleSheet(u"background: %1;"_s.arg(c.previewBackground.name()));
    content()->addWidget(_scroll, 1);
    // The constructor draws nothing itself: the scroll area's first resize, caught by
    // eventFilter(), starts the first drawing.
    _scroll->installEventFilter(this);

    auto *open = new Button(Icons::icon(u"open_in_new"_s, c.primary), u"فتح بالبرنامج المرتبط"_s);
    open->setObjectName(u"openExternally"_s);
    addActionButton(open);
    QPushButton *close = addButton(u"إغلاق"_s, DialogResult::Accepted, u"filled"_s);
    close->setObjectName(u"closeButton"_s);
    setInitialFocus(close);

    connect(_previous, &QPushButton::clicked, this, [this] { showPage(_page - 1); });
    connect(_next, &QPushButton::clicked, this, [this] { showPage(_page + 1); });
    connect(zoomIn, &QPushButton::clicked, this, [this] { setZoom(_zoom * 1.25); });
    connect(zoomOut, &QPushButton::clicked, this, [this] { setZoom(_zoom / 1.25); });
    connect(fit, &QPushButton::clicked, this, [this] { setZoom(1); });
    connect(open, &QPushButton::clicked, this,
        [this] { launch(openStoredFile(this, _stored), u"attachment opened"_s); });
    const auto key = [this](const QKeySequence &sequence, std::function<void()> action) {
        auto *shortcut = new QShortcut(sequence, this);
        // The keys work with the focus on any child of the dialog, not just on the dialog itself.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    key(Qt::Key_PageDown, [this] { showPage(_page + 1); });
    key(Qt::Key_PageUp, [this] { showPage(_page - 1); });
    key(Qt::Key_Left, [this] { showPage(_page + 1); });
    key(Qt::Key_Right, [this] { showPage(_page - 1); });
    key(Qt::Key_Home, [this] { showPage(0); });
    // Before the first result _pages is 0, so this asks for page -1, which showPage() refuses.
    key(Qt::Key_End, [this] { showPage(_pages - 1); });
    key(QKeySequence::ZoomIn, [this] { setZoom(_zoom * 1.25); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { setZoom(_zoom * 1.25); });
    key(QKeySequence::ZoomOut, [this] { setZoom(_zoom / 1.25); });
    key(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { setZoom(1); });
    showState();
}

QSize AttachmentViewer::sizeHint() const
{
    return {1000, 2000}; // as much of the window as it may have
}

void AttachmentViewer::showPage(int page)
{
    // While _pages is 0 the count is unknown and no upper limit applies.
    if (page < 0 || (_pages > 0 && page >= _pages) || page == _page) return;
    // Set before the drawing is done, so quick presses add up: three times PageDown from page 0
    // asks for 1, 2 and 3, and 3 is what stays.
    _page = page;
    launch(draw(), u"attachment page"_s);
}

void AttachmentViewer::setZoom(double zoom)
{
    zoom = std::clamp(zoom, 0.25, 8.0);
    // At the limit nothing is redrawn: 8 times 1.25 is 10, clamped back to 8, a difference of 0.
    if (std::abs(zoom - _zoom) < 0.001) return;
    _zoom = zoom;
    launch(draw(), u"attachment zoom"_s);
}

bool AttachmentViewer::eventFilter(QObject *watched, QEvent *event)
{
    // Drawn for the room it is shown in, once it has some; again when the window changes it.
    if (watched == _scroll && event->type() == QEvent::Resize) launch(draw(), u"attachment page"_s);
    return DialogCard::eventFilter(watched, event);
}

QCoro::Task<> AttachmentViewer::draw()
{
    QPointer<AttachmentViewer> self(this);
    const quint64 request = ++_request;
    const qreal ratio = devicePixelRatioF();
    // The room without scroll bars: a zoomed page that brings them up is not drawn again.
    const QSize fitted = _scroll->maximumViewportSize() - QSize(24, 24);
    // A viewport of 1000 by 700 leaves 976 by 676; at ratio 2 and zoom 1.25 the box is 2440 by
    // 1690. The floor of 100 keeps a tiny window from giving an empty or negative box.
    const QSize box = (QSizeF(fitted.expandedTo({100, 100})) * ratio * _zoom).toSize();
    // A page already shown stays up while the next is drawn, and that does not count as drawing.
    _drawing = _shown.isNull();
    AttachmentRender::Page result;
    if (_full.isEmpty()) {
        result.problem = u"الملف غير موجود في الأرشيف."_s;
        result.missing = true;
    } else
        result = co_await AttachmentRender::page(_full, _page, box, _place);
    // Only the latest request is shown: pages turned quickly never come back out of order.
    if (!self || request != _request) co_return;
    _drawing = false;
    _missing = result.missing;
    // Taken from failures as well: a count of 0 empties the page label and disables both arrows.
    _pages = result.pages;
    _shown = result.image;
    if (!result.image.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(result.image);
        pixmap.setDevicePixelRatio(ratio);
        _picture->setPixmap(pixmap);
        _picture->setAccessibleName(u"صفحة %1 من %2"_s.arg(_page + 1).arg(_pages));
    } else {
        _picture->clear();
    }
    _message->setText(result.problem);
    showState();
    emit drawn();
}

void AttachmentViewer::showState()
{
    const bool shown = !_shown.isNull();
    _picture->setVisible(shown);
    _message->setVisible(!_message->text().isEmpty());
    _pageLabel->setText(_pages > 0 ? u"صفحة %1 من %2"_s.arg(_page + 1).arg(_pages) : QString());
    _zoomLabel->setText(u"%1٪"_s.arg(qRound(_zoom * 100)));
    _previous->setEnabled(shown && _page > 0);
    // _page counts from 0: on the last of three pages it is 2, and 3 < 3 turns the button off.
    _next->setEnabled(shown && _page + 1 < _pages);
    // Nothing to zoom or to open when there is nothing to show.
    for (const QString &name : {u"zoomIn"_s, u"zoomOut"_s, u"fitPage"_s})
        if (auto *button = findChild<QPushButton *>(name)) button->setEnabled(shown);
    // Follows _missing and not the picture, so a file without a preview can still be opened in its
    // own program.
    if (auto *open = findChild<QPushButton *>(u"openExternally"_s)) open->setEnabled(!_missing);
}
