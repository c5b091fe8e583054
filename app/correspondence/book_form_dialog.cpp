/*
 * Adds or edits one letter of the incoming or outgoing register, together with its attachment, its
 * links to letters of the other register and the earlier versions of its file. run() and
 * registerFile() create the dialog; its constructor fills the form and launches the coroutines
 * that load the rest. save() checks the form, writes the letter and closes the dialog. The lists
 * of imported and kept files are shared with the caller, which reads them after the dialog has
 * ended. Coroutines that use the dialog after a wait hold a QPointer to it, as it may be closed
 * meanwhile.
 */
#include "book_form_dialog.h"

#include "core/async.h"
#include "core/attachment_preview.h"
#include "core/button.h"
#include "core/dialogs.h"
#include "core/elided_label.h"
#include "core/field_form.h"
#include "core/field_frame.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/page_links.h"
#include "core/page_shell.h"
#include "core/read_text.h"
#include "core/switch_field.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/background.h"
#include "data/date_text.h"
#include "data/file_store.h"
#include "data/letter_store.h"
#include "data/reply_deadline.h"
#include "data/settings_store.h"
#include "reading/reading_queue.h"

#include <QApplication>
#include <QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

const QStringList &BookFormDialog::priorities()
{
    static const QStringList list = {u"اعتيادي"_s, u"عاجل"_s, u"سري"_s, u"سري وعاجل"_s};
    return list;
}

const QStringList &BookFormDialog::statuses()
{
    static const QStringList list = {u"جديد"_s, u"قيد الإجراء"_s, u"مكتمل"_s, u"مؤرشف"_s};
    return list;
}

// The definitions common to both registers are written once and copied into two lists, which are
// built on the first call and shared by later ones. A change to such a definition therefore shows
// in both forms.
const QList<FieldDefinition> &BookFormDialog::fields(bool isIncoming)
{
    using Kind = FieldDefinition::Kind;
    const FieldDefinition number {.column = u"bookNo"_s,
        .label = u"رقم الكتاب"_s,
        .required = true,
        .requiredText = u"مطلوب"_s};
    const FieldDefinition date {
        .column = u"bookDate"_s, .label = u"تاريخ الكتاب"_s, .kind = Kind::Date};
    const FieldDefinition subject {.column = u"subject"_s,
        .label = u"الموضوع"_s,
        .kind = Kind::MultiLine,
        .lines = 2,
        .lineBreaks = false,
        .required = true,
        .requiredText = u"مطلوب"_s};
    const FieldDefinition status {
        .column = u"status"_s, .label = u"الحالة"_s, .kind = Kind::Choice, .options = statuses()};
    const FieldDefinition attachment {
        .column = u"attachmentPath"_s, .label = u"إرفاق ملف الكتاب"_s, .kind = Kind::File};
    const FieldDefinition notes {
        .column = u"notes"_s, .label = u"ملاحظات"_s, .kind = Kind::MultiLine, .lines = 3};
    // Kept in a table of their own, and shown on the form only.
    const FieldDefinition requiresReply {.column = u"requiresReply"_s,
        .label = u"يتطلب رداً"_s,
        .kind = Kind::Switch,
        .defaultValue = u"0"_s,
        .views = FieldDefinition::Form};
    const FieldDefinition replyDue {.column = u"replyDue"_s,
        .label = u"موعد الرد"_s,
        .kind = Kind::Date,
        .views = FieldDefinition::Form};
    static const QList<FieldDefinition> incoming = {number, date,
        {.column = u"receivedDate"_s, .label = u"تاريخ الاستلام"_s, .kind = Kind::Date},
        {.column = u"fromEntity"_s, .label = u"الجهة المرسلة"_s}, subject,
        {.column = u"priority"_s,
            .label = u"الأولوية"_s,
            .kind = Kind::Choice,
            .options = priorities()},
        status, requiresReply, replyDue, attachment, notes};
    // Kept in a table of its own; its options are asked of the incoming register as typed.
    const FieldDefinition answers {.column = u"answers"_s,
        .label = u"رداً على الكتاب الوارد"_s,
        .kind = Kind::Choice,
        .views = FieldDefinition::Form};
    static const QList<FieldDefinition> outgoing
        = {number, date, {.column = u"toEntity"_s, .label = u"الجهة المرسل إليها"_s}, subject,
            {.column = u"signer"_s, .label = u"الموقّع"_s}, status, answers, attachment, notes};
    return isIncoming ? incoming : outgoing;
}

// The columns that values() copies from the form into the row to be saved. A field added to
// fields() does not reach the letter's row until it is named here as well.
const QStringList &BookFormDialog::writeOrder(bool isIncoming)
{
    static const QStringList incoming = {u"bookNo"_s, u"bookDate"_s, u"fromEntity"_s, u"subject"_s,
        u"status"_s, u"attachmentPath"_s, u"notes"_s, u"receivedDate"_s, u"priority"_s};
    static const QStringList outgoing = {u"bookNo"_s, u"bookDate"_s, u"toEntity"_s, u"subject"_s,
        u"status"_s, u"attachmentPath"_s, u"notes"_s, u"signer"_s};
    return isIncoming ? incoming : outgoing;
}

QCoro::Task<bool> BookFormDialog::run(QWidget *context, bool isIncoming, std::optional<Row> book)
{
    auto *dialog = new BookFormDialog(isIncoming, std::move(book));
    // Taken before the wait, so that the result can be read without touching the dialog once it
    // has ended.
    const std::shared_ptr<bool> restored = dialog->_restored;
    const bool saved = co_await runImporting(context, dialog, dialog->_imported, dialog->_kept);
    // An earlier attachment put back is saved at once, even when the dialog is then cancelled.
    co_return saved || *restored;
}

// Without a book the dialog adds a new letter. _opened is copied before the body adds
// requiresReply to the book, so it holds the row as it was read; save() hands it to the store
// beside the new values.
BookFormDialog::BookFormDialog(bool isIncoming, std::optional<Row> book, QWidget *parent)
    : DialogCard(
        book ? u"تعديل الكتاب"_s : (isIncoming ? u"إضافة كتاب وارد"_s : u"إضافة كتاب صادر"_s),
        parent)
    , _incoming(isIncoming)
    , _bookId(book ? book->integer(u"id"_s) : std::nullopt)
    , _opened(book)
    , _form(new FieldForm(fields(isIncoming), this))
    , _file(new Button(Icons::icon(u"attach_file"_s, Theme::colors().primary), QString()))
    , _thumb(new AttachmentThumb)
    , _readText(new ReadTextLine)
    , _save(new BusyButton(Icons::icon(u"save"_s, Theme::colors().onPrimary), u"حفظ"_s))
{
    setObjectName(u"bookFormDialog"_s);
    // Entered here and not in open(), so a dialog started through run() is known too. A new letter
    // has no id yet and is not entered; the destructor takes the entry out.
    if (_bookId) openLetters().insert({_incoming, *_bookId});
    setMaximumCardWidth(800);
    setMaximumHeight(760);
    setPreferredCardWidth(600 + 48);

    auto *form = new QWidget;
    form->setObjectName(u"scrollBody"_s);
    auto *v = new QVBoxLayout(form);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    _file->setObjectName(u"fileButton"_s);
    static_cast<Button *>(_file)->setElidesText(true);
    _file->setProperty("variant", u"outlined"_s);
    // A NULL status or priority starts on the first option, the default of both lists. A
    // letter awaits a reply when it has a due date.
    if (book && isIncoming)
        book->set(u"requiresReply"_s, qint64(book->isNull(u"replyDue"_s) ? 0 : 1));
    if (!isIncoming) setUpAnswers(book);
    // requiresReply is not read from the letter but worked out above, so it has to be in the row
    // by now for the switch to show it.
    _form->load(book);
    // The attach button with a picture of what is attached, which opens it.
    auto *attachment = new QWidget;
    auto *under = new QVBoxLayout(attachment);
    under->setContentsMargins(0, 0, 0, 0);
    under->setSpacing(4);
    auto *beside = new QHBoxLayout;
    beside->setSpacing(8);
    beside->addWidget(_file, 1);
    beside->addWidget(_thumb);
    under->addLayout(beside);
    // Whether its text was read, and the text.
    under->addWidget(_readText);
    // The callback ignores which definition it is asked about and hands out the one widget. That
    // fits as long as attachmentPath is the single File field in both lists.
    _form->addTo(v, [attachment](const FieldDefinition &) { return attachment; });
    showAttachment();
    // Connected after load(), so that filling in the stored values does not itself propose a due
    // date.
    if (isIncoming) followReplyFields();
    // The letters linked to this one, each a click away.
    _links->setObjectName(u"linkedLetters"_s);
    _links->setVisible(false);
    auto *links = new QVBoxLayout(_links);
    links->setContentsMargins(0, 4, 0, 0);
    links->setSpacing(2);
    v->addWidget(_links);
    // A number without an id means that the incoming letter answered here has been deleted. The
    // number is kept so that showLinks() can tell the clerk which letter it was.
    if (book && !isIncoming && !book->isNull(u"answersNo"_s) && book->isNull(u"answersId"_s))
        _droppedLink = book->text(u"answersNo"_s);
    // loadLinks() also runs for a dropped link without an id, as it is what brings up the note. A
    // new letter has neither, and the section stays hidden.
    if (_bookId || !_droppedLink.isEmpty()) launch(loadLinks(), u"linked letters"_s);
    // The files this letter had before, each a click away from being opened or put back.
    _versions->setObjectName(u"attachmentVersions"_s);
    _versions->setVisible(false);
    auto *versions = new QVBoxLayout(_versions);
    versions->setContentsMargins(0, 4, 0, 0);
    versions->setSpacing(2);
    v->addWidget(_versions);
    if (_bookId) launch(loadVersions(), u"earlier attachments"_s);
    auto *scroll = verticalScrollArea(form);
    // As tall as the fields need (the area's own size hint, some 500 px at most), but ready to
    // shrink with a low window: the fields scroll and the buttons stay clear of them.
    scroll->setMinimumSize(240, 160);
    content()->addWidget(scroll);

    addButton(u"إلغاء"_s, DialogResult::Cancelled, u"text"_s)->setObjectName(u"cancelButton"_s);
    _save->setObjectName(u"saveButton"_s);
    _save->setProperty("variant", u"filled"_s);
    addActionButton(_save);
    connect(_save, &QPushButton::clicked, this, [this]() { launch(save(), u"save letter"_s); });
    connect(_file, &QPushButton::clicked, this, [this]() { launch(pickFile(), u"letter file"_s); });
    // A stray Escape or click beside the dialog never loses what was typed or attached.
    setUnsavedCheck([this] { return _form->isChanged(); });
    textField(u"bookNo"_s)->setFocus();
}

void BookFormDialog::setUpAnswers(const std::optional<Row> &book)
{
    ChoiceField *answers = choiceField(u"answers"_s);
    // A register of years: the choice asks for the newest letters that hold what is typed
    // (number, party or subject) and never loads them all.
    answers->setLookup(
        [](const QString &text) {
            return AppDatabase::instance().letters(true).choices(text, 20).then(
                [](const Rows &rows) {
                    // Neither this function nor the one around it captures the dialog, so an
                    // answer that arrives after closing touches nothing of it. An offer carries
                    // the text, the id that answers() later reads, and the sender with the date.
                    QList<ChoiceField::Offer> offers;
                    for (const Row &letter : rows)
                        offers.append({optionText(letter), letter.value(u"id"_s),
                            letter.text(u"fromEntity"_s) + u" • "_s
                                + isolated(displayDate(dateText(letter, u"bookDate"_s)))});
                    return offers;
                });
        },
        u"ليس رداً على كتاب وارد"_s);
    // The number and subject of the linked letter come with the book, so its text needs no query.
    // They are put under the names optionText() reads, which gives the same wording as in the
    // offers.
    if (book && !book->isNull(u"answersId"_s))
        answers->setCurrentOption(optionText(Row {{u"bookNo"_s, book->value(u"answersNo"_s)},
                                      {u"subject"_s, book->value(u"answersSubject"_s)}}),
            book->value(u"answersId"_s));
}

QString BookFormDialog::optionText(const Row &letter)
{
    // Line breaks and runs of spaces become single spaces, to keep the option on one line. Up to
    // 60 characters stay whole; a subject of 75 is cut to 59 and the ellipsis, which makes 60
    // again.
    QString subject = letter.text(u"subject"_s).simplified();
    if (subject.size() > 60) subject = subject.left(59) + u'…';
    return letter.text(u"bookNo"_s) + u" — "_s + subject;
}

QCoro::Task<> BookFormDialog::loadLinks()
{
    QPointer<BookFormDialog> self(this);
    Rows linked;
    if (_bookId) {
        // settle() hands back a failure as a result without a value, so a failed query still
        // reaches showLinks() with an empty list and the note on a dropped link is not lost.
        Settled<Rows> found
            = co_await settle(AppDatabase::instance().letters(_incoming).links(*_bookId));
        if (!self) co_return;
        // Without them the letter itself is still there to edit.
        if (found.value) linked = *found.value;
    }
    showLinks(linked);
}

// Builds the section anew each time, from the linked letters and the number of a dropped link. It
// runs when the dialog opens and again after a linked letter was saved or found gone.
void BookFormDialog::showLinks(const Rows &linked)
{
    // A link that had the keyboard gives it to its successor, not to nowhere.
    QWidget *focused = QApplication::focusWidget();
    // Read before the loop below deletes the button that has the focus. An invalid value means the
    // keyboard was elsewhere, and then the focus is not moved at all.
    const QVariant focusedLetter
        = focused && _links->isAncestorOf(focused) ? focused->property("letterId") : QVariant();
    auto *layout = qobject_cast<QVBoxLayout *>(_links->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        // A layout item does not own its widget, so both have to be deleted.
        delete item->widget();
        delete item;
    }
    const Theme::Colors &c = Theme::colors();
    auto *title = new QLabel(_incoming ? u"الردود على هذا الكتاب"_s : u"الكتاب الذي يجيب عنه"_s);
    title->setProperty("muted", true);
    layout->addWidget(title);
    int shown = 0;
    for (const Row &letter : linked) {
        if (letter.isNull(u"id"_s)) continue; // said below, as a dropped link
        const qint64 id = *letter.integer(u"id"_s);
        const QString text = (_incoming ? u"الكتاب الصادر رقم "_s : u"الكتاب الوارد رقم "_s)
            + letter.text(u"bookNo"_s) + u" • "_s
            + isolated(displayDate(dateText(letter, u"bookDate"_s)));
        auto *open = new Button(Icons::icon(u"open_in_new"_s, c.primary), text);
        open->setObjectName(u"linkedLetter"_s);
        open->setProperty("variant", u"text"_s);
        open->setProperty("letterId", id);
        open->setToolTip(letter.text(u"subject"_s));
        open->setAccessibleDescription(letter.text(u"subject"_s));
        connect(open, &QPushButton::clicked, this,
            [this, id]() { launch(openLinked(id), u"linked letter"_s); });
        layout->addWidget(open, 0, Qt::AlignLeading);
        // The first button takes the focus provisionally and the matching one takes it over. With
        // letters 4, 7 and 9 and the focus on 7, button 4 gets it and then 7; if 7 is gone, 4
        // keeps it.
        if (focusedLetter.isValid() && (focusedLetter.toLongLong() == id || shown == 0))
            open->setFocus(Qt::OtherFocusReason);
        ++shown;
    }
    if (!_droppedLink.isEmpty()) {
        auto *note = new QLabel(u"حُذف الكتاب الوارد رقم %1 الذي كان هذا الكتاب رداً عليه، "
                                "وسيُزال الربط عند الحفظ."_s.arg(isolated(_droppedLink)));
        note->setObjectName(u"droppedLink"_s);
        note->setWordWrap(true);
        note->setStyleSheet(u"color: %1;"_s.arg(c.error.name()));
        layout->addWidget(note);
        ++shown;
    }
    // The title is not counted, so the section is hidden when nothing but the title would be in
    // it.
    _links->setVisible(shown > 0);
    // With no button left to take the keyboard, as after the last linked letter was deleted, it
    // goes to the number field.
    if (focusedLetter.isValid() && !_links->isAncestorOf(QApplication::focusWidget()))
        textField(u"bookNo"_s)->setFocus(Qt::OtherFocusReason);
}

// Needs _bookId to be set: the constructor checks it, and restoreVersion() starts from a row that
// this method brought in.
QCoro::Task<> BookFormDialog::loadVersions()
{
    QPointer<BookFormDialog> self(this);
    Settled<Rows> found = co_await settle(AppDatabase::instance().files().versions(
        _incoming ? Table::IncomingBooks : Table::OutgoingBooks, *_bookId));
    if (!self) co_return;
    // Without them the letter itself is still there to edit.
    Rows versions = found.value.value_or(Rows());
    // Which of the files are still in the archive folder: a gone one is said, never put back.
    QStringList paths;
    for (const Row &version : std::as_const(versions))
        paths.append(version.text(u"path"_s));
    // The disk is asked on a background thread, which is given its own copy of the paths and
    // touches neither the dialog nor the rows.
    const QList<bool> present = co_await Background::run([paths] {
        QList<bool> out;
        for (const QString &path : paths) {
            std::optional<QString> full;
            try {
                // A path that cannot be resolved, whether by an exception or by an empty result,
                // counts as a missing file and does not end the check of the others.
                full = AppFiles::resolve(path);
            } catch (const AppError &) { }
            out.append(full && AppFiles::isAvailable(*full));
        }
        return out;
    });
    if (!self) co_return;
    // The answers are in the order of the rows, so they are matched by index. "present" is added
    // to the rows here, and showVersions() relies on it.
    for (qsizetype i = 0; i < versions.size(); ++i)
        versions[i].set(u"present"_s, qint64(present.value(i) ? 1 : 0));
    showVersions(versions);
}

void BookFormDialog::showVersions(const Rows &versions)
{
    auto *layout = qobject_cast<QVBoxLayout *>(_versions->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // An empty list hides the section, title and all.
    _versions->setVisible(!versions.isEmpty());
    if (versions.isEmpty()) return;
    const Theme::Colors &c = Theme::colors();
    auto *title = new QLabel(u"الإصدارات السابقة"_s);
    title->setProperty("muted", true);
    layout->addWidget(title);
    for (const Row &version : versions) {
        const qint64 id = *version.integer(u"id"_s);
        const QString path = version.text(u"path"_s);
        auto *row = new QWidget;
        row->setObjectName(u"attachmentVersion"_s);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        QStringList about = {isolated(shownFileName(AppFiles::originalName(path))),
            isolated(displayDateTime(version.text(u"replacedAt"_s)))};
        if (!version.text(u"replacedBy"_s).isEmpty()) about.append(version.text(u"replacedBy"_s));
        // A version whose size was not recorded is listed without one.
        if (const std::optional<qint64> size = version.integer(u"size"_s))
            about.append(isolated(FileStore::sizeText(*size)));
        const bool present = version.integer(u"present"_s) != 0;
        if (!present) about.append(u"الملف غير موجود في الأرشيف"_s);
        auto *text = new QLabel(about.join(u" • "_s));
        text->setWordWrap(true);
        line->addWidget(text, 1);
        auto *open = new Button(Icons::icon(u"open_in_new"_s, c.primary), u"فتح"_s);
        open->setObjectName(u"openVersion"_s);
        open->setProperty("variant", u"text"_s);
        open->setAccessibleDescription(shownFileName(AppFiles::originalName(path)));
        connect(open, &QPushButton::clicked, this,
            [this, path]() { launch(openStoredFile(this, path), u"earlier attachment"_s); });
        // A version whose file is missing stays in the list with both its buttons disabled, so the
        // clerk still sees that it existed.
        open->setEnabled(present);
        line->addWidget(open);
        auto *restore = new Button(Icons::icon(u"restore"_s, c.primary), u"استعادة"_s);
        restore->setObjectName(u"restoreVersion"_s);
        restore->setProperty("variant", u"text"_s);
        restore->setAccessibleDescription(shownFileName(AppFiles::originalName(path)));
        // The id and the path are captured by value, because the rows are gone by the time the
        // button is pressed.
        connect(restore, &QPushButton::clicked, this, [this, id, path]() {
            launch(restoreVersion(id, path), u"restore earlier attachment"_s);
        });
        restore->setEnabled(present);
        line->addWidget(restore);
        layout->addWidget(row);
    }
}

// Makes an earlier file the letter's attachment again and saves that at once, apart from the other
// edits in the form. The path is taken by value: the list is rebuilt along the way, which deletes
// the pressed button and the values its handler captured.
QCoro::Task<> BookFormDialog::restoreVersion(qint64 versionId, QString path)
{
    QPointer<BookFormDialog> self(this);
    const QString name = AppFiles::originalName(path);
    // Asked again although the list showed the file as present: the dialog may have been open for
    // a while since then.
    const bool present = co_await Background::run([path] {
        try {
            const std::optional<QString> full = AppFiles::resolve(path);
            return full && AppFiles::isAvailable(*full);
        } catch (const AppError &) {
            return false;
        }
    });
    if (!self) co_return;
    if (!present) {
        // The letter would name a file that is not there.
        showSnack(this, u"ملف هذا الإصدار غير موجود في الأرشيف، فلا يُستعاد."_s, true);
        // Reads the list again, so that the missing file is now marked and its buttons are
        // disabled.
        co_await loadVersions();
        co_return;
    }
    QString failure;
    try {
        // The description takes the number from the loaded values, not from what is typed: an
        // edited number is not saved yet, and the text should name the letter as the register
        // knows it.
        co_await AppDatabase::instance().letters(_incoming).restoreVersion(*_bookId, versionId,
            u"استعادة إصدار سابق من مرفق الكتاب رقم %1: %2"_s.arg(
                _form->loadedValues().text(u"bookNo"_s), name));
    } catch (const AppError &e) {
        failure = e.text();
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        showSnack(this, u"تعذرت الاستعادة: "_s + failure, true);
        // Nothing in the form has been changed up to here, so a failed restore leaves the dialog
        // as it was.
        co_return;
    }
    // Saved already: what the dialog holds and what it loaded are that file now.
    _form->setPath(u"attachmentPath"_s, path);
    // save() passes _opened on as the state the editing began from; without this line it would
    // still name the file that was just replaced.
    if (_opened) _opened->set(u"attachmentPath"_s, path);
    // Ends the field's unsaved state, so that closing the dialog does not ask about a file that is
    // already stored.
    _form->settle(u"attachmentPath"_s);
    *_kept = path;
    *_restored = true;
    showAttachment();
    // The button pressed goes with the list it was in: the keyboard stays in the dialog.
    _file->setFocus(Qt::OtherFocusReason);
    showSnack(this,
        u"أصبح «%1» مرفق الكتاب، وحُفظ المرفق السابق بين الإصدارات"_s.arg(
            isolated(shownFileName(name))));
    // The list has changed: the attachment just replaced is now one of the earlier versions.
    co_await loadVersions();
}

// One set for the whole program, made on first use. The register is part of the key because an
// incoming and an outgoing letter may have the same id: {true, 5} and {false, 5} are two letters.
QSet<std::pair<bool, qint64>> &BookFormDialog::openLetters()
{
    static QSet<std::pair<bool, qint64>> open;
    return open;
}

BookFormDialog::~BookFormDialog()
{
    // A letter added by this dialog has an id by now but was never entered; removing an absent
    // entry does nothing.
    if (_bookId) openLetters().remove({_incoming, *_bookId});
}

QCoro::Task<BookFormDialog::Opened> BookFormDialog::open(
    QWidget *context, bool isIncoming, qint64 id)
{
    // The widget may be destroyed while the letter is being read, so after the wait it is reached
    // through this pointer and no longer through context.
    QPointer<QWidget> over(context);
    // Two dialogs on one letter would each save over the other's edits.
    if (openLetters().contains({isIncoming, id})) {
        showSnack(context, u"هذا الكتاب مفتوح في نافذة خلف هذه؛ أغلق هذه للعودة إليه"_s);
        co_return Opened::AlreadyOpen;
    }
    const std::optional<Row> letter = (co_await attempt(context, u"تعذر فتح الكتاب: "_s,
                                           AppDatabase::instance().letters(isIncoming).letter(id)))
                                          .value_or(std::nullopt);
    if (!over) co_return Opened::Closed;
    if (!letter) {
        showSnack(over, u"لم يعد هذا الكتاب موجوداً"_s, true);
        co_return Opened::Gone;
    }
    // Saved also covers a dialog that was cancelled after an earlier attachment was put back,
    // since run() returns true for it.
    co_return co_await run(over, isIncoming, letter) ? Opened::Saved : Opened::Closed;
}

void BookFormDialog::openFromLinks()
{
    // The handler belongs to no dialog and captures nothing. "incoming" opens the incoming
    // register, and any other kind the outgoing one.
    PageLinks::setRecordOpener([](QWidget *context, QString kind, qint64 id) -> QCoro::Task<> {
        co_await open(context, kind == u"incoming"_s, id);
    });
}

QCoro::Task<> BookFormDialog::openLinked(qint64 id)
{
    QPointer<BookFormDialog> self(this);
    // A link leads to the other register: an incoming letter is linked to its replies, an outgoing
    // one to the letter it answers. Hence the negation.
    const Opened opened = co_await open(this, !_incoming, id);
    // After Closed or AlreadyOpen nothing was changed through this call, so the links are left as
    // they are.
    if (self && (opened == Opened::Saved || opened == Opened::Gone))
        launch(loadLinks(), u"linked letters"_s);
}

void BookFormDialog::followReplyFields()
{
    SwitchField *marked = _form->switchField(u"requiresReply"_s);
    DateField *due = dateField(u"replyDue"_s);
    // The handler below hears about later changes only, so the state that was loaded is applied
    // here.
    due->setEnabled(marked->isChecked());
    // A due date is proposed from the priority when the letter is marked, and again when
    // what it counts from changes, as long as the clerk has not chosen one of their own.
    const auto propose = [this, marked, due] {
        if (!marked->isChecked()) return;
        // A date that equals the last proposal may be replaced, any other is the clerk's. If the
        // 10th was proposed and the priority changes, a new date is set; if the clerk has picked
        // the 12th, it stays. A cleared field is filled again. The due date of a stored letter
        // counts as chosen, as nothing has been proposed yet.
        if (due->value() && *due->value() != _proposedDue) return;
        const Row typed = _form->values();
        _proposedDue = ReplyDeadline::proposed(_replyDays, typed.text(u"priority"_s),
            dateText(typed, u"receivedDate"_s), dateText(typed, u"bookDate"_s),
            QDate::currentDate());
        due->setValue(_proposedDue);
        // An error such as the one for a missing date no longer applies once a date has been
        // proposed.
        due->setErrorText(QString());
    };
    connect(marked, &QAbstractButton::toggled, this, [due, propose](bool on) {
        due->setEnabled(on);
        if (!on) due->setErrorText(QString());
        // Called for both states, but returns at once when the switch is off. The date then stays
        // in the disabled field, though replyDue() no longer reports it.
        propose();
    });
    connect(choiceField(u"priority"_s), &ChoiceField::valueChanged, this, propose);
    connect(dateField(u"receivedDate"_s), &DateField::valueChanged, this, propose);
    connect(dateField(u"bookDate"_s), &DateField::valueChanged, this, propose);
    connect(due, &DateField::valueChanged, this, [due] { due->setErrorText(QString()); });
    launch(loadReplyDays(), u"reply days"_s);
}

QCoro::Task<> BookFormDialog::loadReplyDays()
{
    QPointer<BookFormDialog> self(this);
    Settled<QHash<QString, QString>> settings
        = co_await settle(AppDatabase::instance().settings().all());
    if (!self) co_return;
    // Without the office's own days, the usual ones serve.
    if (settings.value) _replyDays = ReplyDeadline::daysFrom(*settings.value);
    // Cleared after a failed read too, since no other days will come then.
    _readingReplyDays = false;
}

// Keeps a NULL date apart from a text, which row.text() alone would not show; an empty text is
// still returned as a text.
std::optional<QString> BookFormDialog::dateText(const Row &row, const QString &column)
{
    if (row.isNull(column)) return std::nullopt;
    return row.text(column);
}

std::optional<QString> BookFormDialog::replyDue() const
{
    // The register is tested first because the outgoing form has no such switch. With the switch
    // off there is no due date, whatever the disabled field still holds.
    if (!_incoming || !_form->switchField(u"requiresReply"_s)->isChecked()) return std::nullopt;
    return dateField(u"replyDue"_s)->value();
}

std::optional<qint64> BookFormDialog::answers() const
{
    if (_incoming) return std::nullopt;
    const QVariant chosen = choiceField(u"answers"_s)->currentData();
    // No incoming letter is chosen, so save() passes on no link.
    if (chosen.isNull() || !chosen.isValid()) return std::nullopt;
    return chosen.toLongLong();
}

// Returns true when there is nothing to check: for an outgoing letter, or one that awaits no
// reply. Otherwise the date must be filled in and pass ReplyDeadline::problem(), which is given
// the letter's date as typed, not as saved.
bool BookFormDialog::checkReplyDue()
{
    if (!_incoming || !_form->switchField(u"requiresReply"_s)->isChecked()) return true;
    DateField *due = dateField(u"replyDue"_s);
    QString problem;
    if (!due->value() || due->value()->isEmpty())
        problem = u"حدد موعد الرد"_s;
    else
        problem = ReplyDeadline::problem(*due->value(), dateText(_form->values(), u"bookDate"_s))
                      .value_or(QString());
    // Also run without a problem: the empty text clears the error of an earlier attempt.
    due->setErrorText(problem);
    if (!problem.isEmpty()) FieldForm::showField(due);
    return problem.isEmpty();
}

// Brings the button, the picture and the line on the read text in step with the form's path. They
// do not follow it by themselves, so this is called after each change of the path.
void BookFormDialog::showAttachment()
{
    const std::optional<QString> path = attachmentPath();
    // A long name is shortened, whole in the tooltip: the button would widen the dialog past
    // its window.
    const QString name = path && !path->isEmpty() ? AppFiles::originalName(*path) : QString();
    _file->setText(
        name.isEmpty() ? u"إرفاق ملف الكتاب"_s : u"تم إرفاق: "_s + isolated(shortFileName(name)));
    _file->setToolTip(shownFileName(name));
    _thumb->setPath(path);
    _readText->setPath(path);
}

// Opens a new letter with the given file already being attached. The path is returned if the
// letter was saved with that file; otherwise the result is empty.
QCoro::Task<std::optional<QString>> BookFormDialog::registerFile(
    QWidget *context, bool isIncoming, PickedFile file)
{
    auto *dialog = new BookFormDialog(isIncoming, std::nullopt);
    // Both lists are taken now, as they are read after the dialog has ended.
    auto imported = dialog->_imported;
    auto kept = dialog->_kept;
    // The dialog and the file are passed as parameters and not captured: the lambda is gone at the
    // end of this statement, while the coroutine goes on and keeps its parameters.
    launch(
        [](QPointer<BookFormDialog> dialog, PickedFile file) -> QCoro::Task<> {
            co_await dialog->pickFile(std::move(file));
            // Not attached after all (the clerk answered "إلغاء" to a file already in the
            // archive, or it could not be copied): there is nothing to register, unless the
            // clerk began typing while it was copied; what was typed then stays, to be saved
            // with another file or none.
            if (!dialog || dialog->attachmentPath()) co_return;
            if (dialog->hasUnsavedChanges())
                showSnack(dialog, u"لم يُرفق الملف، وبقي ما كتبته في النموذج."_s);
            else
                ModalOverlay::finish(dialog, DialogResult::Cancelled);
        }(dialog, std::move(file)),
        u"letter file from the inbox"_s);
    const bool saved = co_await runImporting(context, dialog, imported, kept);
    // The first file imported is the one given; the clerk may have chosen another instead.
    if (saved && !imported->isEmpty() && *kept == imported->first()) co_return *kept;
    // Reached after a cancel, a letter saved without a file, or a change of file: with a imported
    // first and then b, the kept path is b and does not match a.
    co_return std::nullopt;
}

// The file button passes no file and leaves the choice to attachFile(); registerFile() passes the
// one it was given.
QCoro::Task<> BookFormDialog::pickFile(std::optional<PickedFile> chosen)
{
    QPointer<BookFormDialog> self(this);
    const std::optional<QString> path = co_await attachFile(
        this, _incoming ? u"incoming"_s : u"outgoing"_s, FileType::Any, true, std::move(chosen));
    // No file was attached, so the form keeps the attachment it had.
    if (!path) co_return;
    // Closed while the file was being copied: the copy is nobody's.
    if (!self) {
        // Discarded here because the path never reached _imported, the list runImporting() was
        // given.
        co_await discardImports({*path});
        co_return;
    }
    // A file later replaced by another stays in this list. Together with _kept it tells which of
    // the copies the saved letter uses.
    _imported->append(*path);
    _form->setPath(u"attachmentPath"_s, path);
    showAttachment();
}

// The form also holds requiresReply, replyDue and answers. Copying by writeOrder() leaves them out
// of the letter's row; save() passes the due date and the answered letter separately.
Row BookFormDialog::values() const
{
    const Row typed = _form->values();
    Row row;
    for (const QString &column : writeOrder(_incoming))
        row.set(column, typed.value(column));
    return row;
}

QCoro::Task<> BookFormDialog::save()
{
    // A second press while a save runs would register the letter twice.
    if (_saving || !_form->validate() || !checkReplyDue()) co_return;
    // Text typed into the field without picking an offer has to be settled before answers() reads
    // the choice. If that fails, the field is brought into view and nothing is saved.
    if (!_incoming && !choiceField(u"answers"_s)->settleTyped()) {
        FieldForm::showField(choiceField(u"answers"_s));
        co_return;
    }
    QPointer<BookFormDialog> self(this);
    // Set after the last check, so a refused save leaves the button usable. There is no wait
    // between the test above and this line, so a second press cannot slip in between.
    _saving = true;
    _save->setBusy(true);
    // Taken before the wait: what is written is the form as it was when the button was pressed.
    Row row = values();
    LetterStore &letters = AppDatabase::instance().letters(_incoming);
    QString failure;
    try {
        // The letter and its audit record are one transaction: either both are there, or
        // neither is and the next save starts afresh.
        const LetterStore::Follow follow {.replyDue = replyDue(), .answers = answers()};
        if (!_bookId) {
            // The time of creation is set for a new letter alone; an update does not touch it.
            row.set(u"createdAt"_s, DateText::now());
            const qint64 id = co_await letters.add(row, follow);
            // The letter is stored even if the dialog was closed meanwhile, but the member may be
            // written only while the dialog exists.
            if (self) _bookId = id;
        } else {
            co_await letters.update(*_bookId, row, follow, _opened);
        }
    } catch (const std::exception &e) {
        // Catches more than AppError, so that other failures also reach the lines below; otherwise
        // the button would stay busy and _saving would block further attempts.
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    _saving = false;
    _save->setBusy(false);
    if (!failure.isEmpty()) {
        showSnack(this, u"تعذر الحفظ: "_s + failure, true);
        // The dialog stays open with what was typed, ready for another attempt.
        co_return;
    }
    *_kept = row.text(u"attachmentPath"_s);
    // A file newly attached is read before the rest.
    if (ReadingQueue *queue = ReadingQueue::current(); queue && _imported->contains(*_kept))
        queue->prefer(*_kept);
    // Comes last, because _kept must be set by the time the waiting caller goes on and reads it.
    ModalOverlay::finish(this, DialogResult::Accepted);
}

TextField *BookFormDialog::textField(const QString &column) const
{
    return _form->textField(column);
}

DateField *BookFormDialog::dateField(const QString &column) const
{
    return _form->dateField(column);
}

// The column must belong to the form at hand: "priority" exists for incoming letters, "answers"
// for outgoing ones. Callers use the result without a null check, so they test _incoming first or
// run for one register.
ChoiceField *BookFormDialog::choiceField(const QString &column) const
{
    return _form->choiceField(column);
}

// Read from the form each time and not kept in a member, so pickFile() and restoreVersion() have
// one place to change.
std::optional<QString> BookFormDialog::attachmentPath() const
{
    return _form->path(u"attachmentPath"_s);
}
