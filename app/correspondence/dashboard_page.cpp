/*
 * Shows counts from the database as tiles, with those that open a follow-up list in a grid above
 * the plain counts. The constructor builds the tiles and files their number labels in _counts
 * under the tile's key; the same key names the value in the rows that load() and loadUrgent()
 * read, which is how a number finds its tile. refresh() reads everything through load(), which
 * also switches between spinner and tiles, while showing the page again reads only the follow-up
 * counts. _generation numbers the full readings, so that a result overtaken by a later full
 * reading is dropped.
 */
#include "dashboard_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/free_program_dialog.h"
#include "core/icons.h"
#include "core/page_links.h"
#include "core/page_shell.h"
#include "core/spinner.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/database_events.h"
#include "data/follow_up.h"
#include "data/session.h"

#include <QCoroFuture>
#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The key must be unique across urgentTiles() and tiles(): a second tile with the same key would
// replace the first one's label in _counts, and the first would stay at "0".
struct Tile
{
    QString key;
    QString label;
    QString icon;
    QString section = {}; // the follow-up list it opens; none for a plain count
};

// The follow-up lists' tiles, each shown to the roles that see its list.
const QList<Tile> &urgentTiles()
{
    static const QList<Tile> list = {
        {u"lateReplies"_s, u"ردود متأخرة"_s, u"assignment_late"_s, u"late"_s},
        {u"repliesDue"_s, u"ردود مستحقة هذا الأسبوع"_s, u"schedule"_s, u"due"_s},
        {u"expiring"_s, u"وثائق تنتهي قريباً أو انتهت"_s, u"event_busy"_s, u"expiring"_s},
    };
    return list;
}

// A plain count is shown to everyone. A follow-up tile needs "followup" and also the right to the
// records behind it: a session with "followup" and "incoming" but not "archive" sees the late and
// due replies, but not the expiring documents.
bool sees(const Tile &tile)
{
    if (tile.section.isEmpty()) return true;
    if (!Session::can(u"followup"_s)) return false;
    return Session::can(tile.section == u"expiring"_s ? u"archive"_s : u"incoming"_s);
}

// A tile that opens its follow-up list: clicked, or Enter or Space with the focus on it.
class LinkTile : public QFrame
{
public:
    explicit LinkTile(QString section)
        : _section(std::move(section))
    {
        // A QFrame takes no focus by default; without this the tile could not be reached by Tab
        // and keyPressEvent() would not be called.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setProperty("linkTile", true);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release goes to the tile that was pressed even when the pointer has left it, so the
        // rectangle check lets the user drag away to cancel, as with a button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            open();
        QFrame::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space) {
            open();
            // Ends here so that the handled key is not passed on; other keys go to the base class,
            // which leaves them to the parent widget.
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    void open() { PageLinks::open(u"followup"_s, _section); }

    QString _section;
};

const QList<Tile> &tiles()
{
    static const QList<Tile> list = {
        {u"employees"_s, u"الموظفون"_s, u"badge"_s},
        {u"incoming"_s, u"الكتب الواردة"_s, u"move_to_inbox"_s},
        {u"outgoing"_s, u"الكتب الصادرة"_s, u"outbox"_s},
        {u"documents"_s, u"الوثائق المؤرشفة"_s, u"folder_copy"_s},
        {u"users"_s, u"المستخدمون"_s, u"groups"_s},
    };
    return list;
}
} // namespace

// DashboardPage -----------------------------------------------------------------------------

DashboardPage::DashboardPage(QWidget *parent)
    : QWidget(parent)
    , _body(new QStackedWidget)
{
    setObjectName(u"dashboardPage"_s);
    const Theme::Colors &c = Theme::colors();

    auto *free
        = new Button(Icons::icon(u"volunteer_activism"_s, c.primary), u"برنامج مجاني تماماً"_s);
    free->setObjectName(u"freeProgramButton"_s);
    free->setProperty("variant", u"text"_s);
    free->setFont(Theme::font(14, QFont::ExtraBold));
    connect(free, &QPushButton::clicked, this,
        [this]() { launch(showFreeProgramDialog(this), u"free-program notice"_s); });
    auto *refreshButton = new QToolButton;
    refreshButton->setObjectName(u"refreshButton"_s);
    refreshButton->setIcon(Icons::icon(u"refresh"_s, c.onSurface));
    refreshButton->setIconSize(QSize(22, 22));
    refreshButton->setToolTip(u"تحديث"_s);
    connect(refreshButton, &QToolButton::clicked, this, &DashboardPage::refresh);

    auto *waiting = new QWidget;
    waiting->setObjectName(u"dashboardWaiting"_s);
    auto *centre = new QGridLayout(waiting);
    centre->addWidget(new Spinner(40), 0, 0, Qt::AlignCenter);
    // Added first, so the spinner is index 0 and is what the stack shows until counts arrive.
    // load() selects by number, so the tiles must be added second, as index 1.
    _body->addWidget(waiting);

    auto *grid = new QWidget;
    grid->setObjectName(u"scrollBody"_s);
    auto *column = new QVBoxLayout(grid);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // What needs attention first, on a row of its own; then the counts of every kind.
    auto *urgent = new ColumnGridLayout(tileBreakpoints, 14);
    auto *counts = new ColumnGridLayout(tileBreakpoints, 14);
    column->addLayout(urgent);
    column->addLayout(counts);
    column->addStretch(1);
    QList<Tile> shown;
    for (const Tile &tile : urgentTiles())
        if (sees(tile)) shown.append(tile);
    // Must be taken before the plain tiles are appended, since after that the list is not empty
    // for anyone. When it is false, load() and showEvent() skip the follow-up query.
    _followsUp = !shown.isEmpty();
    shown += tiles();
    QList<QWidget *> linked;
    for (const Tile &tile : shown) {
        QFrame *card = tile.section.isEmpty() ? new QFrame : new LinkTile(tile.section);
        card->setObjectName(u"tile_"_s + tile.key);
        if (!tile.section.isEmpty()) linked.append(card);
        if (!tile.section.isEmpty()) {
            card->setAccessibleName(tile.label);
            card->setToolTip(u"فتح قائمة المتابعة: "_s + tile.label);
        }
        card->setProperty("card", true);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(22, 22, 22, 22);
        row->setSpacing(16);
        auto *avatar = Icons::badge(tile.icon, 56, 28);
        row->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *count = new QLabel(u"0"_s);
        count->setObjectName(u"count"_s);
        count->setFont(Theme::font(30, QFont::Bold));
        // Digits alone carry no direction: keep them at the start side with the label.
        count->setAlignment(
            QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::AlignAbsolute);
        auto *label = new QLabel(tile.label);
        label->setProperty("muted", true);
        texts->addWidget(count);
        texts->addWidget(label);
        row->addLayout(texts, 1);
        (tile.section.isEmpty() ? counts : urgent)->addWidget(card);
        _counts.insert(tile.key, count);
    }
    auto *scroll = verticalScrollArea(grid);
    _body->addWidget(scroll);

    auto *shell = new PageShell(
        u"لوحة المعلومات"_s, u"نظرة سريعة على محتويات النظام"_s, {free, refreshButton}, _body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
    // The keyboard goes from the page's buttons to the tiles that open lists, in reading order.
    QWidget *previous = refreshButton;
    // Each call links one pair, so `previous` moves along the chain. Both widgets must be in the
    // same window, which is why this comes after the shell was added to the page.
    for (QWidget *tile : linked) {
        QWidget::setTabOrder(previous, tile);
        previous = tile;
    }
    // Counts that could not be read while the office's server was away are read once it
    // answers again, instead of a spinner left turning.
    connect(&AppDatabase::instance().events(), &DatabaseEvents::connectionChanged, this,
        [this](bool connected) {
            if (connected && !_hasCounts) refresh();
        });
    // Comes after the tiles are built, because load() fills the labels found in _counts.
    refresh();
}

// A key without a tile gives an empty string, while a tile whose count has not been read yet gives
// "0".
QString DashboardPage::countText(const QString &key) const
{
    const QLabel *label = _counts.value(key);
    return label ? label->text() : QString();
}

void DashboardPage::refresh()
{
    launch(load(), u"dashboard counts"_s);
}

QCoro::Task<> DashboardPage::load()
{
    QPointer<DashboardPage> self(this);
    // If refresh() is called twice, the calls hold 1 and 2; whenever the first one finishes, 1 no
    // longer equals _generation and its result is dropped, even if it arrives last.
    const quint64 generation = ++_generation;
    std::optional<Row> counts;
    try {
        counts = co_await AppDatabase::instance().dashboardCounts();
        // The page may be gone after the first wait, so `self` is tested before the member is
        // read.
        if (self && _followsUp) {
            const Row urgent
                = co_await AppDatabase::instance().followUp().counts(QDate::currentDate());
            // Merged into the one row, so that the loop below fills both kinds of tile by key.
            for (const auto &[key, value] : urgent)
                counts->set(key, value);
        }
    } catch (const std::exception &e) {
        qWarning() << "dashboard counts failed:" << e.what();
    }
    // Only the newest call decides what the page shows.
    if (!self || generation != _generation) co_return;
    // A failed newest reading clears the flag and brings the spinner back, even over older
    // numbers; the connectionChanged handler then knows that it has to read again.
    _hasCounts = counts.has_value();
    if (counts) {
        // Goes over the tiles rather than the row: values without a tile are ignored, and a tile
        // without a value shows 0.
        for (auto it = _counts.cbegin(); it != _counts.cend(); ++it)
            it.value()->setText(QString::number(counts->integer(it.key()).value_or(0)));
    }
    _body->setCurrentIndex(_hasCounts ? 1 : 0);
}

void DashboardPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back on the dashboard after work elsewhere: what is urgent as it is now. The counts of
    // records wait for "تحديث", as they always have.
    if (_hasCounts && _followsUp) launch(loadUrgent(), u"dashboard follow-up"_s);
}

QCoro::Task<> DashboardPage::loadUrgent()
{
    QPointer<DashboardPage> self(this);
    // Read but not raised, so this partial reading can give way to a full one without causing a
    // full one to be dropped.
    const quint64 generation = _generation;
    Settled<Row> urgent
        = co_await settle(AppDatabase::instance().followUp().counts(QDate::currentDate()));
    // A full reading started meanwhile decides instead.
    if (!self || generation != _generation || !urgent.value) co_return;
    // The row can hold keys whose tile this session does not see; value() then gives a null label,
    // which is skipped.
    for (const auto &[key, value] : *urgent.value)
        if (QLabel *label = _counts.value(key)) label->setText(QString::number(value.toLongLong()));
}
