/*
 * Shows one employee's file as cards in a scroll area, built from two database reads. load() fills
 * _employee and _documents and clears _loading, then rebuild() picks the spinner, the not-found
 * text or the result of buildFile() from those members. Adding a document runs load() again, so
 * the whole view is built anew and not patched. Printing uses the rows already loaded.
 */
#include "employee_details_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/dialogs.h"
#include "core/elided_label.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/page_shell.h"
#include "core/spinner.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "data/document_store.h"
#include "data/employee_store.h"
#include "document_form_dialog.h"
#include "employee_avatar.h"
#include "employee_fields.h"
#include "employee_file_report.h"

#include <QCoroFuture>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Returns a frame without a parent, so the caller has to place it in a layout that takes it over.
// The frame's own layout comes back through `layout`, which is written unconditionally and must
// not be null.
QFrame *card(int margin, QVBoxLayout **layout)
{
    auto *f = new QFrame;
    f->setProperty("card", true);
    *layout = new QVBoxLayout(f);
    (*layout)->setContentsMargins(margin, margin, margin, margin);
    (*layout)->setSpacing(0);
    return f;
}

QLabel *heading(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(Theme::font(20, QFont::Bold));
    return label;
}

QFrame *divider()
{
    auto *f = new QFrame;
    f->setProperty("divider", true);
    return f;
}

// A bold label in a 170 px box, then the value taking the rest, both at the top.
QWidget *line(const QString &label, const QString &value)
{
    auto *row = new QWidget;
    row->setObjectName(u"line"_s);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 5, 0, 5);
    h->setSpacing(8);
    auto *l = new QLabel(label);
    l->setObjectName(u"lineLabel"_s);
    l->setFont(Theme::font(14, QFont::Bold));
    l->setFixedWidth(170);
    // With the width fixed, a long label grows downwards instead of being cut off.
    l->setWordWrap(true);
    // visualAlignment() swaps left for right in a right-to-left row and marks the result absolute,
    // so QLabel does not swap it again for the direction of the text. The row has no parent yet,
    // so the direction read here is the application's.
    l->setAlignment(Qt::AlignTop | QStyle::visualAlignment(row->layoutDirection(), Qt::AlignLeft));
    auto *v = new QLabel(value);
    v->setObjectName(u"lineValue"_s);
    v->setWordWrap(true);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Latin or digits alone would otherwise sit at the far side.
    v->setAlignment(Qt::AlignTop | Qt::AlignAbsolute
        | (row->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    h->addWidget(l, 0, Qt::AlignTop);
    h->addWidget(v, 1);
    return row;
}

// Dates go through displayDate(), with NULL passed as nullopt; other values go through
// lineValue(), which also turns blank text into a dash.
QString shown(const Row &row, const EmployeeFields::Line &l)
{
    if (l.date) {
        const std::optional<QString> text
            = row.isNull(l.column) ? std::nullopt : std::optional<QString>(row.text(l.column));
        return displayDate(text);
    }
    return EmployeeDetailsPage::lineValue(row.value(l.column));
}

// Only NULL gives the dash here; an empty text comes back as it is, unlike in lineValue().
QString orDash(const Row &row, const QString &column)
{
    return row.isNull(column) ? u"—"_s : row.text(column);
}

} // namespace

QCoro::Task<> EmployeeDetailsPage::run(QWidget *context, qint64 employeeId)
{
    co_await show(context, new EmployeeDetailsPage(employeeId));
}

EmployeeDetailsPage::EmployeeDetailsPage(qint64 employeeId, QWidget *parent)
    : FullPage(parent)
    , _employeeId(employeeId)
    , _states(new QStackedWidget)
{
    setObjectName(u"employeeDetailsPage"_s);
    auto *printButton = new QToolButton;
    printButton->setObjectName(u"printButton"_s);
    printButton->setIcon(Icons::icon(u"print"_s, Theme::colors().onSurface));
    printButton->setIconSize(QSize(24, 24));
    printButton->setToolTip(u"طباعة الملف"_s);
    connect(printButton, &QToolButton::clicked, this,
        [this]() { launch(print(), u"print employee"_s); });
    _printButton = printButton;
    setActions({printButton});
    setBody(_states);
    // Needs _states and _printButton to be set, because rebuild() adds a page to the one and hides
    // the other. _loading is still true, so this puts up the spinner before load() starts.
    rebuild();
    launch(load(), u"employee file"_s);
}

QString EmployeeDetailsPage::lineValue(const QVariant &value)
{
    // Covers SQL NULL; blank text is caught after trimming. " 12 " gives "12" and "  " gives the
    // dash.
    if (value.isNull()) return u"—"_s;
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? u"—"_s : text;
}

QCoro::Task<> EmployeeDetailsPage::load()
{
    QPointer<EmployeeDetailsPage> self(this);
    AppDatabase &db = AppDatabase::instance();
    // Copied: the page may be gone by the time the first answer arrives.
    const qint64 employeeId = _employeeId;
    // The error is held back until the page is known to exist, since the message is shown over it.
    QString failure;
    // Both answers wait in locals until the two reads have succeeded. If the second one fails, the
    // members keep their earlier values and a file already on screen stays whole.
    Rows employees;
    Rows documents;
    try {
        const std::optional<Row> employee = co_await db.employees().get(employeeId);
        // An unknown id leaves the list empty, which ends in the not-found state and not in an
        // error.
        if (employee) employees.append(*employee);
        documents = co_await db.documents().ofEmployee(employeeId);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        showSnack(this, u"تعذر تحميل ملف الموظف: "_s + failure, true);
        co_return;
    }
    _employee = employees.isEmpty() ? std::nullopt : std::optional<Row>(employees.first());
    _documents = std::move(documents);
    _loading = false;
    rebuild();
}

// Builds the view for the current state, makes it current and drops the previous one, so the stack
// holds a single page between calls.
void EmployeeDetailsPage::rebuild()
{
    // The loading and not-found states keep the top bar too: a page without a way back would
    // trap the user.
    QWidget *next = nullptr;
    if (_loading) {
        next = new QWidget;
        next->setObjectName(u"detailsLoading"_s);
        auto *g = new QGridLayout(next);
        g->addWidget(new Spinner(40), 0, 0, Qt::AlignCenter);
        setTitle(QString());
    } else if (!_employee) {
        auto *missing = new QLabel(u"الموظف غير موجود."_s);
        missing->setObjectName(u"notFound"_s);
        missing->setAlignment(Qt::AlignCenter);
        missing->setFont(Theme::font(16, QFont::DemiBold));
        next = missing;
        setTitle(QString());
    } else {
        next = buildFile();
        setTitle(
            _employee->isNull(u"fullName"_s) ? u"ملف الموظف"_s : _employee->text(u"fullName"_s));
    }
    // Printing needs a loaded employee, so the button is hidden while loading and when nobody was
    // found.
    _printButton->setVisible(!_loading && _employee.has_value());
    // Read before addWidget(), because a stacked widget makes the first page it receives current
    // at once. It is null on the first call.
    QWidget *old = _states->currentWidget();
    // Keep the reader's place when the file is shown again after adding a document.
    int scroll = 0;
    // The spinner and the not-found label are not scroll areas, so coming from them the position
    // stays 0; the cast also accepts a null `old`.
    if (auto *area = qobject_cast<QScrollArea *>(old)) scroll = area->verticalScrollBar()->value();
    _states->addWidget(next);
    _states->setCurrentWidget(next);
    if (auto *area = qobject_cast<QScrollArea *>(next)) area->verticalScrollBar()->setValue(scroll);
    if (old) {
        _states->removeWidget(old);
        // removeWidget() only takes the page out of the stack and leaves it a child of the stacked
        // widget, so without this each reload would keep another old page in memory.
        old->deleteLater();
    }
}

// Requires _employee to hold a row, as it is dereferenced without a check; rebuild() calls this
// only in the branch where it does.
QWidget *EmployeeDetailsPage::buildFile()
{
    const Row &e = *_employee;
    const Theme::Colors &c = Theme::colors();
    auto *content = new QWidget;
    content->setObjectName(u"scrollBody"_s);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(20, 20, 20, 30);
    v->setSpacing(14);

    // Header.
    QVBoxLayout *hv = nullptr;
    QFrame *header = card(20, &hv);
    header->setObjectName(u"headerCard"_s);
    auto *hrow = new QHBoxLayout;
    hrow->setSpacing(16);
    auto *avatar = new EmployeeAvatar;
    // NULL is passed as nullopt, so a missing photo or name leads to the avatar's own fallback.
    avatar->set(
        e.isNull(u"photoPath"_s) ? std::nullopt : std::optional<QString>(e.text(u"photoPath"_s)),
        e.isNull(u"fullName"_s) ? std::nullopt : std::optional<QString>(e.text(u"fullName"_s)));
    hrow->addWidget(avatar);
    auto *names = new QVBoxLayout;
    auto *name = new ElidedLabel(e.text(u"fullName"_s));
    name->setObjectName(u"headerName"_s);
    name->setFont(Theme::font(20, QFont::Bold));
    // Each part falls back by itself: a job title without a staff number reads as the title, the
    // bullet and a dash.
    auto *job = new ElidedLabel(orDash(e, u"jobTitle"_s) + u" • "_s + orDash(e, u"employeeNo"_s));
    job->setObjectName(u"headerJob"_s);
    job->setProperty("muted", true);
    names->addWidget(name);
    names->addWidget(job);
    hrow->addLayout(names, 1);
    hv->addLayout(hrow);
    v->addWidget(header);

    // Capturing by reference is fine only because the lambda is called within this method. The
    // click handlers below run later and capture by value.
    const auto infoCard = [&](const QString &title, const QString &objectName,
                              const QList<EmployeeFields::Line> &lines) {
        QVBoxLayout *lv = nullptr;
        QFrame *f = card(18, &lv);
        f->setObjectName(objectName);
        lv->addWidget(heading(title));
        lv->addSpacing(8);
        lv->addWidget(divider());
        lv->addSpacing(6);
        // One row for each line, in the order EmployeeFields gives them. A field added there to
        // the details view appears here without a change to this code.
        for (const EmployeeFields::Line &l : lines)
            lv->addWidget(line(l.label, shown(e, l)));
        return f;
    };
    v->addWidget(
        infoCard(u"المعلومات الشخصية"_s, u"personalCard"_s, EmployeeFields::personalDetails()));
    v->addWidget(infoCard(u"المعلومات الوظيفية"_s, u"jobCard"_s, EmployeeFields::jobDetails()));

    // Documents.
    QVBoxLayout *dv = nullptr;
    QFrame *docs = card(18, &dv);
    docs->setObjectName(u"documentsCard"_s);
    auto *head = new QHBoxLayout;
    head->addWidget(heading(u"وثائق الموظف"_s), 1);
    auto *add = new Button(Icons::icon(u"upload_file"_s, c.onPrimary), u"إضافة وثيقة"_s);
    add->setObjectName(u"addDocumentButton"_s);
    add->setProperty("variant", u"filled"_s);
    connect(
        add, &QPushButton::clicked, this, [this]() { launch(addDocument(), u"add document"_s); });
    head->addWidget(add);
    dv->addLayout(head);
    dv->addSpacing(8);
    dv->addWidget(divider());
    if (_documents.isEmpty()) {
        auto *none = new QLabel(u"لا توجد وثائق مؤرشفة لهذا الموظف."_s);
        none->setObjectName(u"noDocuments"_s);
        none->setProperty("muted", true);
        none->setContentsMargins(12, 12, 12, 12);
        dv->addWidget(none);
    }
    // With no documents the loop adds nothing and the note above is all the card says.
    for (const Row &d : _documents) {
        auto *entry = new QWidget;
        entry->setObjectName(u"documentEntry"_s);
        auto *eh = new QHBoxLayout(entry);
        eh->setContentsMargins(4, 8, 4, 8);
        eh->setSpacing(14);
        auto *icon = new QLabel;
        icon->setPixmap(Icons::pixmap(u"description"_s, 26, c.primary));
        eh->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new ElidedLabel(d.text(u"title"_s));
        title->setFont(Theme::font(15, QFont::DemiBold));
        // Follows the same pattern as the first subtitle entry of the archive list's cards, so a
        // change to one usually belongs in both. The expiry is not shown here.
        auto *sub = new ElidedLabel(d.text(u"category"_s) + u" • "_s
            + (d.text(u"documentNo"_s).trimmed().isEmpty() ? u"بدون رقم"_s
                                                           : isolated(d.text(u"documentNo"_s)))
            + u" • "_s
            + isolated(displayDate(d.isNull(u"documentDate"_s)
                    ? std::nullopt
                    : std::optional<QString>(d.text(u"documentDate"_s)))));
        sub->setObjectName(u"documentSubtitle"_s);
        sub->setProperty("muted", true);
        texts->addWidget(title);
        texts->addWidget(sub);
        eh->addLayout(texts, 1);
        const QString filePath = d.text(u"filePath"_s);
        // A document may be archived without a file; it is then listed without an open button.
        if (!d.isNull(u"filePath"_s) && !filePath.isEmpty()) {
            auto *open = new QToolButton;
            open->setObjectName(u"openFileButton"_s);
            open->setIcon(Icons::icon(u"open_in_new"_s, c.primary));
            open->setIconSize(QSize(22, 22));
            open->setToolTip(u"فتح الملف"_s);
            // The path is copied into the handler, since `d` ends with the loop and the next
            // load() replaces _documents.
            connect(open, &QToolButton::clicked, this,
                [this, filePath]() { launch(openStoredFile(this, filePath), u"open file"_s); });
            eh->addWidget(open);
        }
        dv->addWidget(entry);
    }
    v->addWidget(docs);
    // Takes up the spare height, so that a short file keeps its cards together at the top.
    v->addStretch(1);

    auto *scroll = verticalScrollArea(content);
    return scroll;
}

QCoro::Task<> EmployeeDetailsPage::addDocument()
{
    // The page may be closed while the dialog is open, so it is checked before load() is called on
    // it.
    QPointer<EmployeeDetailsPage> self(this);
    // Passing the id opens the dialog with this employee already chosen. Closing it without saving
    // gives false and skips the reload.
    const bool saved = co_await DocumentFormDialog::run(this, _employeeId);
    if (self && saved)
        co_await load(); // without the loading state: the old file stays until the new arrives
}

QCoro::Task<> EmployeeDetailsPage::print()
{
    // print() is public and can be called while the button is hidden, so it checks for the
    // employee itself.
    if (!_employee) co_return;
    co_await attempt(
        this, u"تعذرت الطباعة: "_s, EmployeeFileReport::print(this, *_employee, _documents));
}
