#include "dialogs.h"

#include "async.h"
#include "button.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/background.h"
#include "data/date_text.h"
#include "data/file_store.h"
#include "data/file_transfer.h"
#include "data/session.h"
#include "dialog_card.h"
#include "icons.h"
#include "message_bar.h"
#include "modal_overlay.h"
#include "page_links.h"
#include "platform.h"
#include "theme.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCoroFuture>
#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QCoro::Task<bool> confirmDelete(QWidget *context, QString description, QString note)
{
    auto *card = new DialogCard(u"تأكيد الحذف"_s);
    card->setObjectName(u"confirmDelete"_s);
    auto *text = new QLabel(u"هل تريد حذف "_s + description + u"؟ لا يمكن التراجع عن العملية."_s);
    text->setWordWrap(true);
    card->content()->addWidget(text);
    if (!note.isEmpty()) {
        auto *more = new QLabel(note);
        more->setObjectName(u"deleteNote"_s);
        more->setWordWrap(true);
        card->content()->addWidget(more);
    }
    // The keyboard starts on "إلغاء": one Enter never deletes.
    card->setInitialFocus(card->addButton(u"إلغاء"_s, DialogResult::Cancelled, u"text"_s));
    card->addButton(u"حذف"_s, DialogResult::Accepted, u"filled"_s);
    card->setMaximumCardWidth(420);
    co_return co_await ModalOverlay::run(context, card) == DialogResult::Accepted;
}

QCoro::Task<bool> confirmDiscard(QWidget *context)
{
    auto *card = new DialogCard(u"تجاهل التغييرات؟"_s);
    card->setObjectName(u"confirmDiscard"_s);
    auto *text = new QLabel(u"لم تُحفظ التغييرات التي أدخلتها، وستضيع إذا رجعت الآن."_s);
    text->setWordWrap(true);
    card->content()->addWidget(text);
    card->setInitialFocus(card->addButton(u"متابعة التحرير"_s, DialogResult::Cancelled, u"text"_s));
    card->addButton(u"تجاهل التغييرات"_s, DialogResult::Accepted, u"filled"_s);
    card->setMaximumCardWidth(420);
    co_return co_await ModalOverlay::run(context, card) == DialogResult::Accepted;
}

namespace {

// Enter in the calendar's year box: that year, the chosen day and month kept, and the picker
// closes with it.
class TypedYear : public QObject
{
public:
    TypedYear(
        QSpinBox *edit, QCalendarWidget *calendar, QWidget *card, std::shared_ptr<QDate> chosen)
        : QObject(edit)
        , _edit(edit)
        , _calendar(calendar)
        , _card(card)
        , _chosen(std::move(chosen))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != _edit || event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        _edit->interpretText();
        const QDate from = _chosen->isValid() ? *_chosen : QDate::currentDate();
        const int year = _edit->value();
        const int day = qMin(from.day(), QDate(year, from.month(), 1).daysInMonth());
        const QDate date = qBound(
            _calendar->minimumDate(), QDate(year, from.month(), day), _calendar->maximumDate());
        *_chosen = date;
        ModalOverlay::finish(_card, DialogResult::Accepted);
        return true;
    }

private:
    QSpinBox *_edit;
    QCalendarWidget *_calendar;
    QWidget *_card;
    std::shared_ptr<QDate> _chosen;
};

} // namespace

QCoro::Task<std::optional<QString>> chooseDate(QWidget *context, std::optional<QString> current)
{
    QDate start = QDate::currentDate();
    if (current && !current->isEmpty()) {
        if (const auto parsed = DateText::parseLocal(*current)) start = parsed->date();
    }
    const QDate first(1900, 1, 1);
    const QDate last(2100, 1, 1);
    start = qBound(first, start, last);

    auto *card = new DialogCard(u"اختر التاريخ"_s);
    card->setObjectName(u"datePicker"_s);
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(u"calendar"_s);
    calendar->setLocale(QLocale());
    // No weekend colouring: offices differ in which days they rest.
    QTextCharFormat plain;
    plain.setForeground(Theme::colors().onSurface);
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        calendar->setWeekdayTextFormat(Qt::DayOfWeek(day), plain);
    // Right to left, the previous month lies to the right and its arrow points outward, to the
    // right. The tool buttons draw their icons mirrored in a right-to-left layout, so each is
    // given the arrow of the other side.
    if (auto *prev = calendar->findChild<QToolButton *>(u"qt_calendar_prevmonth"_s))
        prev->setIcon(Icons::icon(u"chevron_left"_s, Theme::colors().onSurface));
    if (auto *next = calendar->findChild<QToolButton *>(u"qt_calendar_nextmonth"_s))
        next->setIcon(Icons::icon(u"chevron_right"_s, Theme::colors().onSurface));
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(start);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    calendar->setGridVisible(false);
    calendar->setMinimumSize(340, 280);
    // Seven columns that share the card's width, however wide the font makes a cell.
    if (auto *view = calendar->findChild<QTableView *>(u"qt_calendar_calendarview"_s)) {
        view->horizontalHeader()->setMinimumSectionSize(24);
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    card->content()->addWidget(calendar);
    card->addButton(u"إلغاء"_s, DialogResult::Cancelled, u"text"_s);
    card->addButton(u"حسنًا"_s, DialogResult::Accepted, u"filled"_s);
    QObject::connect(calendar, &QCalendarWidget::activated, card,
        [card]() { ModalOverlay::finish(card, DialogResult::Accepted); });

    QPointer<QCalendarWidget> guard(calendar);
    // The calendar is read before the overlay deletes it: capture the choice on every change.
    auto chosen = std::make_shared<QDate>(start);
    QObject::connect(calendar, &QCalendarWidget::selectionChanged, calendar,
        [calendar, chosen]() { *chosen = calendar->selectedDate(); });
    // The month keeps its whole name beside the year box while the year is typed: as wide as
    // the longest month name in the semi-bold face the navigation draws it in, arrow included
    // (the theme's smaller minimum would have it cut to "نوفم.").
    if (auto *month = calendar->findChild<QToolButton *>(u"qt_calendar_monthbutton"_s)) {
        QFont face = month->font();
        face.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(face);
        int widest = 0;
        for (int m = 1; m <= 12; ++m)
            widest = qMax(
                widest, metrics.horizontalAdvance(calendar->locale().standaloneMonthName(m)));
        calendar->setStyleSheet(
            u"QToolButton#qt_calendar_monthbutton { min-width: %1px; }"_s.arg(widest + 28));
    }
    // A year typed into the calendar's year box and Enter choose that year, the day and month
    // kept: Qt's box only turns the page, and Enter would otherwise close on the old date.
    if (auto *yearEdit = calendar->findChild<QSpinBox *>(u"qt_calendar_yearedit"_s))
        yearEdit->installEventFilter(new TypedYear(yearEdit, calendar, card, chosen));
    if (co_await ModalOverlay::run(context, card) != DialogResult::Accepted) co_return std::nullopt;
    co_return DateText::midnight(*chosen);
}

QCoro::Task<> openStoredFile(QWidget *context, std::optional<QString> storedPath)
{
    QPointer<QWidget> page(context);
    AppFiles::root(); // an archive that was never set up is the caller's error, not a message
    std::optional<QString> full;
    try {
        full = AppFiles::resolve(storedPath);
    } catch (const AppError &e) {
        showSnack(context, u"تعذر فتح الملف: "_s + e.text(), true);
        co_return;
    }
    if (!full) {
        showSnack(context, u"الملف غير موجود في الأرشيف."_s, true);
        co_return;
    }
    const QString path = *full;
    enum class Found { Missing, Inside, Outside };
    QString unfetched;
    const Found found = co_await Background::run([path, &unfetched]() {
        // Another PC's attachment comes from the office's server first.
        try {
            AppFiles::ensureLocal(path);
        } catch (const AppError &e) {
            if (e.kind() != AppError::Kind::NotFound) unfetched = e.text();
        }
        if (!QFileInfo::exists(path)) return Found::Missing;
        return AppFiles::staysInside(path) ? Found::Inside : Found::Outside;
    });
    if (!page) co_return;
    if (found == Found::Missing && !unfetched.isEmpty()) {
        showSnack(page, u"تعذر فتح الملف: "_s + unfetched, true);
        co_return;
    }
    if (found == Found::Missing) {
        showSnack(page, u"الملف غير موجود في الأرشيف."_s, true);
        co_return;
    }
    if (found == Found::Outside) { // a link inside the archive that leads out of it
        showSnack(page,
            u"تعذر فتح الملف: المسار خارج مجلد الأرشيف: "_s + storedPath.value_or(QString()), true);
        co_return;
    }
    // Opening hands the file to the system, which would run a program or a script for other
    // types: an archive may come from another computer's backup, so only documents open.
    if (!AppFiles::isDocumentType(path)) {
        showSnack(page,
            u"تعذر فتح الملف: لا تُفتح من الأرشيف الملفات التي تشغّل برامج ("_s
                + QFileInfo(path).fileName() + u")."_s,
            true);
        co_return;
    }
    FileOpener *opener = Platform::fileOpener();
    if (!opener) throw AppError::exception(u"no file opener is registered"_s);
    QString failure;
    try {
        co_await opener->open(path);
    } catch (const AppError &e) {
        failure = e.text();
    }
    if (!failure.isEmpty() && page) showSnack(page, u"تعذر فتح الملف: "_s + failure, true);
}

QCoro::Task<bool> confirmAttachedTwice(QWidget *context, Rows holders)
{
    auto *card = new DialogCard(u"ملف مرفق مسبقاً"_s);
    card->setObjectName(u"attachedTwice"_s);
    QStringList names;
    for (const Row &holder : std::as_const(holders))
        names.append(FileStore::holderName(holder));
    // One holder on the line, as the clerk reads it; several, one under the other.
    auto *text
        = new QLabel(names.size() == 1 ? u"هذا الملف مرفق مسبقاً بـ: "_s + names.first()
                                       : u"هذا الملف مرفق مسبقاً بـ:\n"_s + names.join(u'\n'));
    text->setObjectName(u"attachedTwiceText"_s);
    text->setWordWrap(true);
    card->content()->addWidget(text);
    // The letters themselves open over the warning, which waits for the answer; a document
    // has no dialog of its own, so its file opens.
    for (const Row &holder : std::as_const(holders)) {
        const QString kind = holder.text(u"kind"_s);
        const bool letter = kind != u"document"_s;
        if (letter ? !PageLinks::canOpenRecord(kind) : !Session::can(u"archive"_s)) continue;
        auto *link = new Button(Icons::icon(u"open_in_new"_s, Theme::colors().primary),
            (letter ? u"فتح "_s : u"فتح ملف "_s) + FileStore::holderName(holder));
        link->setObjectName(u"openHolder"_s);
        link->setProperty("variant", u"text"_s);
        const qint64 id = holder.integer(u"id"_s).value_or(0);
        const QString path = holder.text(u"path"_s);
        QObject::connect(link, &QPushButton::clicked, card, [card, kind, id, path, letter] {
            if (letter)
                launch(PageLinks::openRecord(card, kind, id), u"letter holding a file"_s);
            else
                launch(openStoredFile(card, path), u"document holding a file"_s);
        });
        card->content()->addWidget(link, 0, Qt::AlignRight);
    }
    card->setInitialFocus(card->addButton(u"إلغاء"_s, DialogResult::Cancelled, u"text"_s));
    card->addButton(u"إرفاق على أي حال"_s, DialogResult::Accepted, u"filled"_s);
    card->setMaximumCardWidth(480);
    co_return co_await ModalOverlay::run(context, card) == DialogResult::Accepted;
}

QCoro::Task<> discardImports(QStringList storedPaths)
{
    if (storedPaths.isEmpty()) co_return;
    co_await AppFiles::removeUnused(storedPaths);
    try {
        co_await AppDatabase::instance().files().forget(storedPaths);
    } catch (const AppError &e) {
        // A fingerprint of a file that is gone names nothing and misleads no one.
        qWarning().noquote() << "fingerprints of removed files kept:" << e.text();
    }
}

QCoro::Task<std::optional<QString>> attachFile(QWidget *context, QString subfolder, FileType type,
    bool warnIfHeld, std::optional<PickedFile> chosen)
{
    QPointer<QWidget> page(context);
    // The file dialog is a window of its own: when it closes, the keyboard goes back to the
    // button that opened it, not to the start of the form.
    // A file chosen elsewhere opened no dialog: the keyboard stays where the form put it.
    QPointer<QWidget> opener(chosen ? nullptr : QApplication::focusWidget());
    std::optional<StoredFile> stored;
    QString failure;
    try {
        if (chosen)
            stored = co_await AppFiles::importFile(std::move(subfolder), std::move(*chosen));
        else
            stored = co_await AppFiles::pickAndImport(std::move(subfolder), type);
    } catch (const AppError &e) {
        failure = e.text();
        if (!e.detail().isEmpty()) qWarning().noquote() << "file not attached:" << e.detail();
    }
    if (opener) opener->setFocus(Qt::OtherFocusReason);
    if (!failure.isEmpty() && page) showSnack(page, u"تعذر إرفاق الملف: "_s + failure, true);
    if (!stored) co_return std::nullopt;

    FileStore &files = AppDatabase::instance().files();
    Rows holders;
    QString unsent;
    try {
        if (warnIfHeld) holders = co_await files.holders(stored->print.sha256);
        const std::optional<QString> full = AppFiles::resolve(stored->path);
        co_await files.keep(stored->path, full.value_or(QString()), stored->print);
    } catch (const AppError &e) {
        if (AppDatabase::instance().transfer().active()) {
            // On the office's server, a file the other PCs could never see is not attached.
            unsent = e.text();
        } else {
            // The file is in the archive either way; its fingerprint is taken again later.
            qWarning().noquote() << "fingerprint not kept:" << e.text() << e.detail();
        }
    }
    if (!unsent.isEmpty()) {
        co_await discardImports({stored->path});
        if (page) showSnack(page, u"تعذر إرفاق الملف: "_s + unsent, true);
        co_return std::nullopt;
    }
    if (!holders.isEmpty()) {
        const bool attach = page && co_await confirmAttachedTwice(page, holders);
        if (opener) opener->setFocus(Qt::OtherFocusReason);
        if (!attach) {
            co_await discardImports({stored->path});
            co_return std::nullopt;
        }
    }
    co_return stored->path;
}

QCoro::Task<bool> runImporting(QWidget *context, DialogCard *dialog,
    std::shared_ptr<QStringList> imported, std::shared_ptr<QString> kept)
{
    const bool saved = co_await ModalOverlay::run(context, dialog) == DialogResult::Accepted;
    QStringList unused = *imported;
    if (saved) unused.removeAll(*kept);
    co_await discardImports(unused);
    co_return saved;
}
