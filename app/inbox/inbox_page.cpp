/*
 * Watches a folder and lets a clerk preview or delete its files or hand them to a registration
 * form. While the page is visible a timer calls refresh, which has the folder read in the
 * background and passes the result to show, which turns it into cards or a message. A card's row
 * leads back to its file in _reading, and act works on a copy of that file. The methods that wait
 * are coroutines: _folder and _reading can change, or the page be destroyed, during a co_await, so
 * a QPointer is checked before members are used again.
 */
#include "inbox_page.h"

#include "core/async.h"
#include "core/attachment_preview.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/dialogs.h"
#include "core/elided_label.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/page_shell.h"
#include "core/platform.h"
#include "core/theme.h"
#include "correspondence/book_form_dialog.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/background.h"
#include "data/date_text.h"
#include "data/file_store.h"
#include "data/session.h"
#include "data/settings_store.h"
#include "personnel/document_form_dialog.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Builds the widgets but reads nothing: the timer is only configured here, and showEvent starts
// it. The child widgets are created without a parent and get one, which then owns them, when they
// join the stack and the layouts.
InboxPage::InboxPage(QWidget *parent)
    : QWidget(parent)
    , _choose(new Button(
          Icons::icon(u"folder_open"_s, Theme::colors().primary), u"اختيار مجلد صندوق المسح"_s))
    , _body(new QStackedWidget)
    , _state(new QLabel)
    , _where(new QLabel)
    , _view(new CardListView)
{
    setObjectName(u"inboxPage"_s);
    _choose->setObjectName(u"chooseInboxFolder"_s);
    _choose->setProperty("variant", u"outlined"_s);
    // The folder is the office's: only an administrator chooses it. (Shown with the page: a
    // button shown before it has a parent would be a window of its own for a moment.)
    if (Session::role() != u"admin"_s) _choose->hide();
    connect(_choose, &QPushButton::clicked, this,
        [this] { launch(chooseFolder(), u"inbox folder"_s); });

    _state->setObjectName(u"inboxState"_s);
    _state->setAlignment(Qt::AlignCenter);
    _state->setWordWrap(true);
    _state->setProperty("muted", true);
    // Added first, so the stack opens on it. refresh relies on this: while _state is current it
    // calls show even for a reading equal to the empty one the page starts with.
    _body->addWidget(_state);
    _view->setObjectName(u"inboxList"_s);
    _body->addWidget(_view);
    // A row is an index into _reading.files because show makes one card for each file, in the same
    // order. Skipping or sorting cards there would make an action hit the wrong file.
    connect(_view, &CardListView::actionTriggered, this, [this](int row, const QString &action) {
        if (row >= 0 && row < _reading.files.size())
            launch(act(_reading.files.at(row), action), u"inbox action"_s);
    });

    // Which folder is read, above what it holds.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _where->setObjectName(u"inboxFolder"_s);
    _where->setProperty("muted", true);
    _where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _where->hide();
    column->addWidget(_where);
    column->addWidget(_body, 1);
    auto *shell = new PageShell(u"صندوق المسح الضوئي"_s,
        u"ما يحفظه الماسح الضوئي في مجلده، بانتظار تسجيله كتاباً أو وثيقة"_s, {_choose}, content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);

    // A steady clock does not jump when the system time is corrected. Its starting point is
    // arbitrary, so only the difference between two values means anything.
    _clock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
    // A new scan is on the page within a second or two of the scanner writing its first byte.
    _poll.setInterval(1000);
    // A tick that comes while a reading is under way returns at once from refresh, so the interval
    // is the shortest time between looks, not a promise of one each second.
    connect(&_poll, &QTimer::timeout, this, [this] { launch(refresh(), u"inbox"_s); });
    _state->setText(u"جارٍ قراءة صندوق المسح…"_s);
}

// Looks at once rather than waiting for the timer, whose first tick comes a second later.
void InboxPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // An administrator may have chosen another folder meanwhile.
    _folderRead = false;
    launch(refresh(), u"inbox"_s);
    _poll.start();
}

// Stops new looks only: a reading already under way still finishes and updates the hidden page.
void InboxPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _poll.stop();
}

// Runs in up to two waits, the setting and then the folder, with _reading_ held across both so
// that a second call returns without doing anything.
QCoro::Task<> InboxPage::refresh()
{
    // One reading at a time: a slow share never piles readings up.
    if (_reading_) co_return;
    _reading_ = true;
    QPointer<InboxPage> self(this);
    if (!_folderRead) {
        Settled<QHash<QString, QString>> settings
            = co_await settle(AppDatabase::instance().settings().all());
        if (!self) co_return;
        // When the setting cannot be read, _folder keeps its last value and _folderRead stays
        // false, so the next look asks again.
        if (settings.value) {
            _folder = settings.value->value(ScanInbox::settingKey()).trimmed();
            _folderRead = true;
        }
    }
    // The background work gets copies and touches no member. This copy also tells afterwards
    // whether _folder changed during the reading.
    const QString folder = _folder;
    const ScanInbox::Reading previous = _reading;
    const ScanInbox::Look look {AppFiles::root(), _clock()};
    const ScanInbox::Reading now = co_await Background::run(
        [folder, previous, look] { return ScanInbox::read(folder, previous, look); });
    if (!self) co_return;
    // Cleared before the nested refresh below, which would otherwise return at once. If folder A
    // was being read when B was chosen, A's result is dropped here, and the nested call reads B
    // and emits refreshed itself.
    _reading_ = false;
    // Another folder was chosen meanwhile (its own reading found this one under way): that
    // one is read now, or it would wait for the next look.
    if (folder != _folder) {
        co_await refresh();
        co_return;
    }
    if (!(now == _reading) || _body->currentWidget() == _state)
        show(now);
    else
        _reading = now; // the same to the clerk; what the next reading may skip is kept
    // Sent even when the reading brought nothing new, but not by a call that found another reading
    // under way.
    emit refreshed();
}

// Chooses between one message and the list of cards. The checks run from the most basic cause
// down, so "no new files" is said only of a folder that is set, accepted, available and readable.
void InboxPage::show(const ScanInbox::Reading &reading)
{
    // Must be worked out before _reading is replaced below. Only paths and their order count:
    // a.pdf growing from 1 to 2 MB is still the same list, while a.pdf, b.pdf turning into b.pdf,
    // a.pdf is not.
    const bool sameFiles = [&] {
        if (reading.files.size() != _reading.files.size()) return false;
        for (qsizetype i = 0; i < reading.files.size(); ++i)
            if (reading.files[i].path != _reading.files[i].path) return false;
        return true;
    }();
    _reading = reading;
    _where->setVisible(!_folder.isEmpty());
    _where->setText(u"المجلد: "_s + isolatedPath(_folder));
    if (_folder.isEmpty()) {
        _state->setText(Session::role() == u"admin"_s
                ? u"لم يُحدَّد مجلد صندوق المسح بعد. اختر المجلد الذي يحفظ فيه الماسح الضوئي "
                  "ملفاته."_s
                : u"لم يُحدَّد مجلد صندوق المسح بعد؛ يحدده مدير النظام."_s);
        _body->setCurrentWidget(_state);
        return;
    }
    if (!reading.refusal.isEmpty()) {
        _state->setText(reading.refusal);
        _body->setCurrentWidget(_state);
        return;
    }
    if (!reading.available) {
        _state->setText(u"مجلد صندوق المسح غير متاح الآن: %1\nقد يكون القرص الشبكي غير متصل؛ "
                        "تظهر الملفات حين يعود."_s.arg(isolatedPath(_folder)));
        _body->setCurrentWidget(_state);
        return;
    }
    if (reading.unreadable) {
        _state->setText(u"لا يملك البرنامج إذن قراءة مجلد صندوق المسح: %1\nيمنح مدير النظام "
                        "حساب الموظف إذن القراءة والكتابة فيه، أو يختار مجلداً آخر."_s.arg(
                            isolatedPath(_folder)));
        _body->setCurrentWidget(_state);
        return;
    }
    if (reading.files.isEmpty()) {
        _state->setText(u"لا توجد ملفات جديدة في صندوق المسح."_s);
        _body->setCurrentWidget(_state);
        return;
    }
    QList<Card> cards;
    for (const ScanInbox::File &file : reading.files) {
        Card card;
        card.title = isolated(shownFileName(file.name));
        card.subtitle = {isolated(FileStore::sizeText(file.size)) + u" • "_s
            + isolated(file.modified.toString(u"yyyy-MM-dd hh:mm"_s))};
        card.icon = u"description"_s;
        switch (file.state) {
        case ScanInbox::State::Writing:
            // Registered only once the scanner has finished writing it.
            card.pill = u"قيد الكتابة…"_s;
            card.pillTone = Card::Tone::Warning;
            break;
        case ScanInbox::State::Empty:
            card.pill = u"فارغ"_s;
            card.pillTone = Card::Tone::Warning;
            break;
        case ScanInbox::State::Incomplete:
            card.pill = u"غير مكتمل"_s;
            card.pillTone = Card::Tone::Error;
            break;
        case ScanInbox::State::Refused:
            card.pill = u"لا يؤخذ"_s;
            card.pillTone = Card::Tone::Error;
            break;
        // These two get no pill. They differ further down: only a Ready file can have a picture
        // and a preview.
        case ScanInbox::State::Ready:
        case ScanInbox::State::TooLarge:
            break;
        }
        // Why it waits or is refused; a scan that is merely being written needs no word.
        if (!file.note.isEmpty() && (file.state != ScanInbox::State::Writing || file.held))
            card.subtitle.append(file.note);
        if (file.settled()) {
            // Drawn once whole: half a PDF has no first page to show. A picture too large to
            // draw, or a name that only its bytes open, is registered without one.
            const bool drawn = file.state == ScanInbox::State::Ready && file.openableByPath();
            if (drawn) {
                card.pagePath = file.path;
                card.pageInInbox = true;
            }
            // Each way of registering needs its own right. A session with only the archive right
            // sees, on a drawn scan, the document action and the preview.
            if (Session::can(u"incoming"_s))
                card.actions.append({u"incoming"_s, u"move_to_inbox"_s, u"تسجيل ككتاب وارد"_s});
            if (Session::can(u"outgoing"_s))
                card.actions.append({u"outgoing"_s, u"outbox"_s, u"تسجيل ككتاب صادر"_s});
            if (Session::can(u"archive"_s))
                card.actions.append({u"document"_s, u"folder_copy"_s, u"تسجيل كوثيقة"_s});
            if (drawn) card.actions.append({u"preview"_s, u"visibility"_s, u"معاينة"_s});
        }
        // Outside the settled block on purpose of the rule: deletable decides alone, so a file
        // that cannot be registered may still be deleted.
        if (file.deletable()) card.actions.append({u"delete"_s, u"delete"_s, u"حذف"_s, true});
        cards.append(card);
    }
    // The same scans: their pictures stay, and the keyboard where it was.
    const int current = _view->currentIndex().row();
    _view->cards()->setCards(cards, sameFiles);
    // The row is restored by number and only if it still exists: with three cards left, row 4 is
    // not selected again.
    if (current >= 0 && current < cards.size())
        _view->setCurrentIndex(_view->cards()->index(current));
    _body->setCurrentWidget(_view);
}

// Stores the choice first and changes the page's own folder only after that succeeded, so a failed
// save leaves the page on the old folder. A cancelled chooser or an empty path changes nothing.
QCoro::Task<> InboxPage::chooseFolder()
{
    QPointer<InboxPage> self(this);
    const std::optional<QString> chosen = co_await Platform::folderChooser()->chooseFolder(
        u"اختر مجلد صندوق المسح الضوئي"_s, QString());
    if (!self || !chosen || chosen->isEmpty()) co_return;
    // Makes one spelling of the path, so /srv/scan//in/ becomes /srv/scan/in, and that same text
    // is checked, stored and kept in _folder.
    const QString folder = QDir::cleanPath(*chosen);
    // The archive's own folder is the program's: scans are copied into it, never taken from it.
    const QString refusal = co_await Background::run(
        [folder, archive = AppFiles::root()] { return ScanInbox::folderRefusal(folder, archive); });
    if (!self) co_return;
    if (!refusal.isEmpty()) {
        showSnack(this, u"لا يكون صندوق المسح داخل مجلد الأرشيف؛ اختر مجلداً آخر."_s, true);
        co_return;
    }
    try {
        co_await AppDatabase::instance().settings().set({{ScanInbox::settingKey(), folder}},
            u"مجلد صندوق المسح الضوئي: "_s + QDir::toNativeSeparators(folder));
    } catch (const AppError &e) {
        if (self) showSnack(this, u"تعذر حفظ المجلد: "_s + e.text(), true);
        co_return;
    }
    if (!self) co_return;
    _folder = folder;
    _folderRead = true;
    // The old folder's files must not serve as the previous reading of the new one.
    _reading = {};
    co_await refresh();
}

// Takes the file by value, since the timer can replace _reading while a dialog is open. Preview
// and delete return early; what remains is registration.
QCoro::Task<> InboxPage::act(ScanInbox::File file, QString action)
{
    QPointer<InboxPage> self(this);
    if (action == u"preview"_s) {
        co_await AttachmentViewer::runInbox(this, file.path);
        co_return;
    }
    if (action == u"delete"_s) {
        if (!co_await confirmDelete(
                this, u"الملف «%1» من صندوق المسح"_s.arg(isolated(shownFileName(file.name)))))
            co_return;
        // C++ allows no co_await inside a catch block, so the text is kept and dealt with after
        // it. The list is read again whether or not the deletion worked.
        QString failure;
        try {
            co_await Background::run(
                [file, archive = AppFiles::root()] { ScanInbox::remove(file, archive); });
        } catch (const AppError &e) {
            failure = e.text();
        }
        if (!self) co_return;
        if (!failure.isEmpty()) showSnack(this, u"تعذر حذف الملف: "_s + failure, true);
        co_await refresh();
        co_return;
    }
    // Where the folder leads is asked again: it may have changed since it was read.
    const QString refusal = co_await Background::run(
        [folder = QFileInfo(file.path).absolutePath(), archive = AppFiles::root()] {
            return ScanInbox::folderRefusal(folder, archive);
        });
    if (!self) co_return;
    // The file is the copy from when the action was pressed, so settled speaks of that reading. A
    // refusal of the folder takes precedence in the message.
    if (!file.settled() || !refusal.isEmpty()) {
        showSnack(this,
            u"تعذر تسجيل الملف: "_s + (refusal.isEmpty() ? u"لم يكتمل الملف بعد"_s : refusal),
            true);
        co_return;
    }
    PickedFile picked {file.path, file.name, {}};
    picked.nativePath = file.nativePath;
    picked.expected = file.identity;
    std::optional<QString> stored;
    // Any action name not handled before this lands in the book form, where all but "incoming"
    // count as outgoing; a new action needs its own branch above.
    if (action == u"document"_s)
        stored = co_await DocumentFormDialog::registerFile(this, picked);
    else
        stored = co_await BookFormDialog::registerFile(this, action == u"incoming"_s, picked);
    // The document form returns nothing when the clerk cancels, or saves with another file than
    // the scan. The scan then stays in the inbox.
    if (!self || !stored) co_return;
    co_await finishRegistered(file, *stored);
}

// Runs after the form has saved, so a failure here concerns only removing the scan: the
// registration stands and the message says both. The archived copy's path goes along with the scan
// to the removal.
QCoro::Task<> InboxPage::finishRegistered(ScanInbox::File file, QString stored)
{
    QPointer<InboxPage> self(this);
    QString failure;
    try {
        const QString archived = AppFiles::resolve(stored).value_or(QString());
        co_await Background::run([file, archived, archive = AppFiles::root()] {
            ScanInbox::removeRegistered(file, archived, archive);
        });
    } catch (const AppError &e) {
        failure = e.text();
    }
    if (!self) co_return;
    if (failure.isEmpty())
        showSnack(this, u"سُجّل الملف ونُقل من صندوق المسح إلى الأرشيف."_s);
    else
        showSnack(this, u"سُجّل الملف في الأرشيف، لكن "_s + failure + u'.', true);
    co_await refresh();
}
