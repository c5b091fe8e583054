/*
 * Shows what was read from an attachment: a status line beside the file, a dialog with the text
 * itself, and an indicator of the reading queue's progress. The line and the dialog load the
 * stored row by path, and both load it again when the queue signals that this path was read. The
 * loads are coroutines, so each checks after waiting that its widget still exists before touching
 * it. The indicator reads no stored text and draws itself from the queue's state alone.
 */
#include "read_text.h"

#include "async.h"
#include "button.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "data/text_store.h"
#include "field_frame.h"
#include "icons.h"
#include "message_bar.h"
#include "modal_overlay.h"
#include "reading/reading_queue.h"
#include "theme.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Turns a stored row into the sentence shown to the user. No row means not read yet; a finished
// reading tells blank content from real text and adds the page count, with a separate wording for
// exactly one page. States other than Done and NotReadable fall through to the failure wording.
QString describe(const std::optional<Row> &text)
{
    if (!text) return u"لم يُقرأ نص المرفق بعد."_s;
    const auto state = ReadText::stateOf(text->text(u"state"_s));
    QString out;
    if (state == ReadText::State::Done) {
        const qint64 pages = text->integer(u"pages"_s).value_or(0);
        out = text->text(u"content"_s).trimmed().isEmpty()
            ? u"قُرئ المرفق ولم يوجد فيه نص."_s
            : u"قُرئ نص المرفق (%1)."_s.arg(
                pages == 1 ? u"صفحة واحدة"_s : u"الصفحات: %1"_s.arg(pages));
        if (!text->text(u"reason"_s).isEmpty()) out += u' ' + text->text(u"reason"_s);
    } else if (state == ReadText::State::NotReadable) {
        out = text->text(u"reason"_s);
    } else {
        out = u"تعذّرت قراءة نص المرفق: "_s + text->text(u"reason"_s);
    }
    // Added whichever state was described above, so a finished text with no engine also says it
    // will be read again.
    if (text->text(u"engine"_s).isEmpty()) out += u" سيُقرأ مجدداً."_s;
    return out;
}

} // namespace

ReadTextLine::ReadTextLine(QWidget *parent)
    : QWidget(parent)
    , _state(new QLabel)
    , _open(new Button(Icons::icon(u"article"_s, Theme::colors().primary), u"النص المقروء"_s))
{
    setObjectName(u"readTextLine"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _state->setObjectName(u"readTextState"_s);
    _state->setWordWrap(true);
    _state->setFont(Theme::font(12));
    row->addWidget(_state, 1);
    _open->setObjectName(u"readTextButton"_s);
    _open->setProperty("variant", u"text"_s);
    row->addWidget(_open);
    // Stays hidden until setPath() is given a path that is not blank.
    setVisible(false);
    connect(_open, &QPushButton::clicked, this, [this] {
        if (!_stored) return;
        // The coroutine takes its values as parameters because these are copied into its frame;
        // captures would be gone with the lambda once it first waits. The QPointer turns null if
        // the line is deleted while the dialog is open.
        launch(
            [](QPointer<ReadTextLine> self, QString path) -> QCoro::Task<> {
                co_await ReadTextDialog::run(self, path);
                // It may have been asked to be read again there.
                if (self) co_await self->load();
            }(this, *_stored),
            u"read text"_s);
    });
    if (ReadingQueue *queue = ReadingQueue::current())
        connect(queue, &ReadingQueue::textRead, this, [this](const QString &path) {
            // The signal covers every attachment in the queue, so other paths are ignored.
            if (_stored && *_stored == path) launch(load(), u"read text state"_s);
        });
}

// A blank path counts as none and hides the line. The old state is cleared and the button disabled
// first, so nothing of the previous attachment shows while the new one loads.
void ReadTextLine::setPath(const std::optional<QString> &storedPath)
{
    _stored = storedPath && !storedPath->trimmed().isEmpty() ? storedPath : std::nullopt;
    setVisible(_stored.has_value());
    _open->setEnabled(false);
    _state->clear();
    // Outdates a load still under way, even when there is no new path and so no new load to do it.
    ++_request;
    if (_stored) launch(load(), u"read text state"_s);
}

QString ReadTextLine::stateText() const
{
    return _state->text();
}

QCoro::Task<> ReadTextLine::load()
{
    if (!_stored) co_return;
    QPointer<ReadTextLine> self(this);
    // Each load takes a number and only the latest may write. If a load holds 5 and setPath()
    // comes with another path, the counter goes to 6 and the new load takes 7; the answer for 5 is
    // then dropped.
    const quint64 request = ++_request;
    const QString path = *_stored;
    Settled<std::optional<Row>> text = co_await settle(AppDatabase::instance().texts().of(path));
    if (!self || request != _request) co_return;
    // Two levels of optional: the outer one is empty when the query failed, the inner one when no
    // row exists. The button needs both, since without a row there is nothing to open.
    _state->setText(text.value ? describe(*text.value) : u"تعذّرت معرفة حالة نص المرفق."_s);
    _open->setEnabled(text.value && *text.value);
    emit shown();
}

QCoro::Task<> ReadTextDialog::run(QWidget *context, QString storedPath)
{
    QPointer<QWidget> guard(context);
    const std::optional<std::optional<Row>> text = co_await attempt(
        context, u"تعذّرت قراءة النص: "_s, AppDatabase::instance().texts().of(storedPath));
    if (!guard || !text) co_return;
    // The query worked but there is no row yet, so a short message takes the dialog's place.
    if (!*text) {
        showSnack(context, describe(std::nullopt));
        co_return;
    }
    co_await ModalOverlay::run(context, new ReadTextDialog(storedPath, **text));
}

ReadTextDialog::ReadTextDialog(QString storedPath, const Row &text, QWidget *parent)
    : DialogCard(u"النص المقروء"_s, parent)
    , _stored(std::move(storedPath))
    , _note(new QLabel)
    , _text(new QPlainTextEdit)
    , _find(new TextField(u"بحث في النص"_s))
    , _found(new QLabel)
    , _copy(new Button(Icons::icon(u"content_copy"_s, Theme::colors().primary), u"نسخ النص"_s))
    , _again(new Button(Icons::icon(u"refresh"_s, Theme::colors().primary), u"اقرأ مجدداً"_s))
{
    setObjectName(u"readTextDialog"_s);
    setMaximumCardWidth(900);
    _note->setObjectName(u"readTextNote"_s);
    _note->setWordWrap(true);
    content()->addWidget(_note);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(8);
    _find->setObjectName(u"findInText"_s);
    bar->addWidget(_find, 1);
    auto *next = new Button(Icons::icon(u"search"_s, Theme::colors().primary), u"التالي"_s);
    next->setObjectName(u"findNext"_s);
    next->setProperty("variant", u"text"_s);
    bar->addWidget(next);
    _found->setObjectName(u"findState"_s);
    // Room for its word from the start, so the field does not shrink when it is said.
    _found->setMinimumWidth(_found->fontMetrics().horizontalAdvance(u"غير موجود"_s) + 8);
    bar->addWidget(_found);
    content()->addLayout(bar);

    _text->setObjectName(u"readText"_s);
    _text->setReadOnly(true);
    // Keyboard selection is allowed as well as the mouse, so the text can be selected and copied
    // without one.
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _text->setLayoutDirection(Qt::RightToLeft);
    // Each line from the right, as the page was printed; a Latin line keeps its own direction.
    QTextOption option = _text->document()->defaultTextOption();
    // `option` is a copy, so these changes take effect only once it is set back on the document.
    option.setAlignment(Qt::AlignRight);
    option.setTextDirection(Qt::RightToLeft);
    _text->document()->setDefaultTextOption(option);
    _text->setMinimumSize(420, 300);
    content()->addWidget(_text, 1);

    _copy->setObjectName(u"copyText"_s);
    addActionButton(_copy);
    _again->setObjectName(u"readAgain"_s);
    addActionButton(_again);
    QPushButton *close = addButton(u"إغلاق"_s, DialogResult::Accepted, u"filled"_s);
    close->setObjectName(u"closeButton"_s);
    setInitialFocus(_find->edit());
    showText(text);

    connect(next, &QPushButton::clicked, this, [this] { findNext(); });
    // Enter in the search field finds the next place; it never reaches the dialog's buttons.
    _find->edit()->installEventFilter(this);
    connect(_copy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(_text->toPlainText());
        showSnack(this, u"نُسخ النص."_s);
    });
    connect(_again, &QPushButton::clicked, this, [this] {
        // Disabled at once so that a second click cannot send a second request. A failure enables
        // it again; after success it waits for showText() to decide when the new text arrives.
        _again->setEnabled(false);
        launch(
            [](QPointer<ReadTextDialog> self, QString path) -> QCoro::Task<> {
                const bool asked = co_await attempt(
                    self, u"تعذّر طلب القراءة: "_s, [](QString path) -> QCoro::Task<> {
                        co_await AppDatabase::instance().texts().readAgain(path);
                    }(path));
                if (!asked) {
                    if (self) self->_again->setEnabled(true);
                    co_return;
                }
                // The request is stored before the queue is told to prefer the path. This runs
                // even if the dialog was closed meanwhile, as only the note needs the dialog.
                if (ReadingQueue *queue = ReadingQueue::current()) queue->prefer(path);
                if (self) self->_note->setText(u"سيُقرأ المرفق مجدداً بعد قليل."_s);
            }(this, _stored),
            u"read again"_s);
    });
    // Read again while it is open: the new text takes the old one's place.
    if (ReadingQueue *queue = ReadingQueue::current())
        connect(queue, &ReadingQueue::textRead, this, [this](const QString &path) {
            if (path != _stored) return;
            launch(
                [](QPointer<ReadTextDialog> self, QString path) -> QCoro::Task<> {
                    Settled<std::optional<Row>> text
                        = co_await settle(AppDatabase::instance().texts().of(path));
                    // A failed query or a missing row leaves the old text in place.
                    if (self && text.value && *text.value) self->showText(**text.value);
                }(this, _stored),
                u"read text again"_s);
        });
}

// Fills the dialog both at opening and after a new reading, so it sets every part that depends on
// the row, buttons included.
void ReadTextDialog::showText(const Row &text)
{
    _note->setText(describe(text));
    // Pages apart by a line that names each, when there are several.
    const QStringList pages = text.text(u"content"_s).split(u'\f');
    QStringList shown;
    // A form feed parts the pages: "a\fb" gives two, headed 1 and 2, while text without one is a
    // single page with no heading.
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (pages.size() > 1)
            shown.append(u"— الصفحة %1 —"_s.arg(isolated(QString::number(i + 1))));
        // A blank page keeps its heading and an empty line, so the numbers after it still match
        // the attachment.
        shown.append(pages.at(i).trimmed());
    }
    // Tested on the whole content, where form feeds count as white space: three blank pages show
    // the placeholder and not three bare headings. Copying is then disabled so the placeholder
    // cannot be copied as text.
    const bool empty = text.text(u"content"_s).trimmed().isEmpty();
    _text->setPlainText(empty ? u"(لا نص)"_s : shown.join(u'\n').trimmed());
    _copy->setEnabled(!empty);
    // A kind of file that is never read is not offered to be read again.
    _again->setEnabled(ReadText::stateOf(text.text(u"state"_s)) != ReadText::State::NotReadable);
}

// Returning true stops the key here; other keys go on to the base class.
bool ReadTextDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _find->edit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            findNext();
            return true;
        }
    }
    return DialogCard::eventFilter(watched, event);
}

// Each match is selected and the next search starts from it, so repeated calls walk through the
// text and wrap round at the end. False means a blank search or no match anywhere.
bool ReadTextDialog::findNext()
{
    const QString wanted = _find->text().trimmed();
    if (wanted.isEmpty()) return false;
    if (!_text->find(wanted)) {
        // From the top again.
        QTextCursor top = _text->textCursor();
        // The cursor is a copy and must be set back to move the editor's own. If the second search
        // also fails, the cursor stays at the top and the earlier selection is gone.
        top.movePosition(QTextCursor::Start);
        _text->setTextCursor(top);
        if (!_text->find(wanted)) {
            _found->setText(u"غير موجود"_s);
            return false;
        }
    }
    // Takes away the "not found" word left by an earlier search.
    _found->clear();
    return true;
}

// The queue is borrowed: it must not be null, since it is read before the constructor ends, and
// must outlive the clicks that use it.
ReadingIndicator::ReadingIndicator(ReadingQueue *queue, QWidget *parent)
    : QWidget(parent)
    , _queue(queue)
    , _label(new QLabel)
    , _pause(new QToolButton)
{
    setObjectName(u"readingIndicator"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    _label->setObjectName(u"readingProgress"_s);
    _label->setFont(Theme::font(12));
    row->addWidget(_label);
    _pause->setObjectName(u"readingPause"_s);
    _pause->setIconSize(QSize(18, 18));
    _pause->setAutoRaise(true);
    row->addWidget(_pause);
    // The click changes only the queue; label and icon are redrawn by refresh() on the queue's
    // signal.
    connect(_pause, &QToolButton::clicked, this, [this] { _queue->setPaused(!_queue->paused()); });
    connect(_queue, &ReadingQueue::progressChanged, this, &ReadingIndicator::refresh);
    // Sets the first state, as the queue may already be working or paused.
    refresh();
}

void ReadingIndicator::refresh()
{
    const bool paused = _queue->paused();
    // Stays visible while paused even with no work under way; hidden, it would take the resume
    // button with it.
    setVisible(_queue->working() || paused);
    const QString counts = u"%1 من %2"_s.arg(
        isolated(QString::number(_queue->done())), isolated(QString::number(_queue->total())));
    // Paused before it knew how much there is to read: no count to give.
    if (paused)
        _label->setText(_queue->total() > 0 ? u"قراءة المرفقات متوقفة: "_s + counts
                                            : u"قراءة المرفقات متوقفة"_s);
    else if (_queue->pages() > 0)
        // The page being read, and whose file it is.
        _label->setText(
            u"قراءة المرفقات: صفحة %1 من %2"_s.arg(isolated(QString::number(_queue->page())),
                isolated(QString::number(_queue->pages())))
            + (_queue->record().isEmpty() ? QString() : u" — "_s + _queue->record()));
    else
        _label->setText(u"قراءة المرفقات: "_s + counts);
    // The button names what a click will do, not the present state: paused offers to resume. It
    // shows just an icon, so the same words serve as tooltip and accessible name.
    const QString action = paused ? u"متابعة قراءة المرفقات"_s : u"إيقاف قراءة المرفقات مؤقتاً"_s;
    _pause->setIcon(Icons::icon(paused ? u"play_arrow"_s : u"pause"_s, Theme::colors().onSurface));
    _pause->setToolTip(action);
    _pause->setAccessibleName(action);
}
