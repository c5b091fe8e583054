#include "dashboard_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/free_program_dialog.h"
#include "core/icons.h"
#include "core/page_shell.h"
#include "core/spinner.h"
#include "core/theme.h"
#include "data/app_database.h"

#include <QCoroFuture>
#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

struct Tile
{
    QString key;
    QString label;
    QString icon;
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
    _body->addWidget(waiting);

    auto *grid = new QWidget;
    grid->setObjectName(u"scrollBody"_s);
    auto *layout = new ColumnGridLayout(tileBreakpoints, 14, grid);
    for (const Tile &tile : tiles()) {
        auto *card = new QFrame;
        card->setObjectName(u"tile_"_s + tile.key);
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
        layout->addWidget(card);
        _counts.insert(tile.key, count);
    }
    auto *scroll = verticalScrollArea(grid);
    _body->addWidget(scroll);

    auto *shell = new PageShell(
        u"لوحة المعلومات"_s, u"نظرة سريعة على محتويات النظام"_s, {free, refreshButton}, _body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
    refresh();
}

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
    const quint64 generation = ++_generation;
    std::optional<Row> counts;
    try {
        counts = co_await AppDatabase::instance().dashboardCounts();
    } catch (const std::exception &e) {
        qWarning() << "dashboard counts failed:" << e.what();
    }
    // Only the newest call decides what the page shows.
    if (!self || generation != _generation) co_return;
    _hasCounts = counts.has_value();
    if (counts) {
        for (auto it = _counts.cbegin(); it != _counts.cend(); ++it)
            it.value()->setText(QString::number(counts->integer(it.key()).value_or(0)));
    }
    _body->setCurrentIndex(_hasCounts ? 1 : 0);
}
