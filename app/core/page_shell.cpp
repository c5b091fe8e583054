/*
 * Builds the page frame and a few shared widgets around it. The constructor stacks a header over
 * the body, and the header's own layout decides at each width whether the actions sit beside the
 * title or under it. One routine does that arithmetic both for measuring and for placing, so the
 * height reported to the parent layout matches what is later drawn. The actions sit in a flow
 * layout inside the header's second item.
 */
#include "page_shell.h"

#include "elided_label.h"
#include "flow_layout.h"
#include "theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Two items: the title block at the start side and the actions at the end side, at least
// 12 px apart; when both do not fit on one row, the actions go under the title.
class HeaderLayout : public QLayout
{
public:
    explicit HeaderLayout(QWidget *parent)
        : QLayout(parent)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    // The layout owns its items and frees them here; the widgets behind them belong to their
    // parent widget.
    ~HeaderLayout() override { qDeleteAll(_items); }

    void addItem(QLayoutItem *item) override { _items.append(item); }
    int count() const override { return static_cast<int>(_items.size()); }
    // Out of range gives null, which is how Qt's walk over a layout knows it has reached the end.
    QLayoutItem *itemAt(int i) const override { return _items.value(i); }
    QLayoutItem *takeAt(int i) override
    {
        return i >= 0 && i < _items.size() ? _items.takeAt(i) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of place(): the same decisions, but nothing is moved.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override
    {
        if (_items.size() < 2) return {};
        const QSize a = _items[0]->sizeHint();
        const QSize b = _items[1]->sizeHint();
        return QSize(a.width() + gap + b.width(), qMax(a.height(), b.height()));
    }
    QSize minimumSize() const override
    {
        if (_items.size() < 2) return {};
        // The two items can be stacked, so the narrowest width is the wider of the two and not
        // their sum: 200 and 150 need 200.
        return QSize(qMax(_items[0]->minimumSize().width(), _items[1]->minimumSize().width()),
            _items[0]->minimumSize().height());
    }
    void setGeometry(const QRect &r) override
    {
        QLayout::setGeometry(r);
        place(r, true);
    }

private:
    static constexpr int gap = 12;

    // Returns the height used and moves the items only when `apply` is set. With a title of 250
    // and actions of 120, one row needs 250 + 12 + 120 = 382: a width of 400 keeps one row, a
    // width of 380 stacks them. The title must be added first and the actions second, as they are
    // told apart by index.
    int place(const QRect &r, bool apply) const
    {
        if (_items.size() < 2) return 0;
        QLayoutItem *title = _items[0];
        QLayoutItem *actions = _items[1];
        const Qt::LayoutDirection dir
            = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
        const int titleWidth = qMin(title->sizeHint().width(), r.width());
        const int actionsWidth = actions->isEmpty() ? 0 : actions->sizeHint().width();
        const bool oneRow = actions->isEmpty() || titleWidth + gap + actionsWidth <= r.width();
        const int titleHeight = title->hasHeightForWidth() ? title->heightForWidth(titleWidth)
                                                           : title->sizeHint().height();
        if (oneRow) {
            const int actionsHeight = actions->isEmpty() ? 0 : actions->sizeHint().height();
            const int h = qMax(titleHeight, actionsHeight);
            if (apply) {
                // Positions are worked out left to right and then mirrored for a right-to-left
                // parent: in a width of 400, a title of 250 at x 0 lands at x 150. The shorter
                // item is centred on the row's height.
                title->setGeometry(QStyle::visualRect(
                    dir, r, QRect(r.x(), r.y() + (h - titleHeight) / 2, titleWidth, titleHeight)));
                // QRect::right() is the last pixel inside, hence the + 1: in a width of 400 from
                // 0, actions of 120 start at 399 - 120 + 1 = 280.
                if (!actions->isEmpty())
                    actions->setGeometry(QStyle::visualRect(dir, r,
                        QRect(r.right() - actionsWidth + 1, r.y() + (h - actionsHeight) / 2,
                            actionsWidth, actionsHeight)));
            }
            return h;
        }
        // Stacked, the actions get the full width, so their height has to be asked for that width;
        // the size hint could differ once they wrap.
        const int actionsHeight = actions->heightForWidth(r.width());
        if (apply) {
            title->setGeometry(
                QStyle::visualRect(dir, r, QRect(r.x(), r.y(), titleWidth, titleHeight)));
            actions->setGeometry(QStyle::visualRect(
                dir, r, QRect(r.x(), r.y() + titleHeight + 8, r.width(), actionsHeight)));
        }
        return titleHeight + 8 + actionsHeight;
    }

    QList<QLayoutItem *> _items;
};

} // namespace

PageShell::PageShell(const QString &title, const QString &subtitle, const QList<QWidget *> &actions,
    QWidget *body, QWidget *parent)
    : QWidget(parent)
    , _title(new ElidedLabel(title))
    , _subtitle(new ElidedLabel(subtitle))
    , _actions(new QWidget)
    , _body(body)
{
    setObjectName(QStringLiteral("pageShell"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);

    auto *titleBlock = new QWidget;
    auto *titleLayout = new QVBoxLayout(titleBlock);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(2);
    _title->setObjectName(QStringLiteral("pageTitle"));
    _title->setFont(Theme::font(24, QFont::Bold));
    _subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    _subtitle->setProperty("muted", true);
    _subtitle->setWordWrap(false);
    titleLayout->addWidget(_title);
    titleLayout->addWidget(_subtitle);

    auto *flow = new FlowLayout(_actions, 8, 8);
    for (QWidget *action : actions)
        flow->addWidget(action);

    auto *header = new QWidget;
    auto *headerLayout = new HeaderLayout(header);
    headerLayout->addWidget(titleBlock);
    headerLayout->addWidget(_actions);
    // A hidden widget makes its layout item report itself empty, so place() reserves neither gap
    // nor second row for it.
    if (actions.isEmpty()) _actions->hide();

    layout->addWidget(header);
    layout->addSpacing(18);
    layout->addWidget(_body, 1);
}

QScrollArea *verticalScrollArea(QWidget *content)
{
    auto *area = new QScrollArea;
    // The content follows the viewport's width, which lets wrapped text reflow while the sideways
    // bar is off.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->setObjectName(QStringLiteral("scrollBody"));
    area->setWidget(content);
    // Not a Tab stop of its own: the keyboard goes to the fields inside.
    area->setFocusPolicy(Qt::NoFocus);
    return area;
}

QLabel *centredText(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *centredText(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color)
{
    QLabel *label = centredText(text);
    label->setFont(Theme::font(pixelSize, weight));
    // QColor::name() gives #rrggbb, so an alpha value in `color` is dropped.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}
