/*
 * Shows a list of cards, each with an optional badge, a title, subtitle lines, a pill and action
 * buttons, painted by one delegate rather than built from widgets. Pictures load on demand:
 * painting asks the model's data(), request() reads the file in the background, and dataChanged
 * has the row painted again. Painting, clicks and tooltips take their rectangles from the same
 * helpers, so what is pressed is what was drawn. Clicks, Enter and the action menu meet in
 * CardListView::trigger(), which makes the card current and passes the action's id on to whoever
 * listens.
 */
#include "card_list.h"

#include "attachment_preview.h"
#include "badge.h"
#include "data/background.h"
#include "icons.h"
#include "theme.h"

#include <QCoroFuture>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QToolTip>

using namespace Qt::StringLiterals;

// CardListModel -----------------------------------------------------------------------------

void CardListModel::setCards(QList<Card> cards, bool keepPictures)
{
    // The view hears both ends of the reset: it notes the current row at the start and goes back
    // to it at the end.
    beginResetModel();
    _cards = std::move(cards);
    // Photos may have changed on disk since the last load: read them again when drawn.
    if (!keepPictures) {
        // The two are cleared together: a path left in _requested without its picture would never
        // be read again. It also makes a read still under way drop its result, unless the path has
        // been asked for anew by then.
        _photos.clear();
        _requested.clear();
    }
    endResetModel();
}

int CardListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a card has no rows below it.
    return parent.isValid() ? 0 : static_cast<int>(_cards.size());
}

QVariant CardListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _cards.size()) return {};
    const Card &c = _cards.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return c.title;
    case Qt::AccessibleDescriptionRole: {
        // What the eye reads beside the title, then what the card offers: Enter runs the
        // first action, the menu key offers them all.
        QStringList parts = c.subtitle;
        if (!c.pill.isEmpty()) parts.append(c.pill);
        QStringList actions;
        for (const CardAction &a : c.actions)
            actions.append(a.toolTip);
        if (!actions.isEmpty()) parts.append(u"الإجراءات: "_s + actions.join(u"، "_s));
        return parts.join(u" • "_s);
    }
    case PhotoRole:
    case PageRole: {
        const bool page = role == PageRole;
        const QString &path = page ? c.pagePath : c.photoPath;
        if (path.isEmpty()) return {};
        // A file that could not be read is kept as a null image and found here too, so it is not
        // tried again at each repaint.
        if (auto it = _photos.constFind(path); it != _photos.cend()) return it.value();
        // Returns nothing for now; the picture arrives later through dataChanged, and the delegate
        // paints the initial or icon until then.
        request(path, page, c.pageInInbox);
        return {};
    }
    default:
        return {};
    }
}

void CardListModel::request(const QString &path, bool page, bool inInbox) const
{
    if (_requested.contains(path)) return;
    // Marked before the read starts, since repaints in the meantime ask for the same path again.
    _requested.insert(path);
    QPointer<const CardListModel> self(this);
    // data() is const, yet the finished picture has to be stored and announced later.
    auto *model = const_cast<CardListModel *>(this);
    [](QPointer<const CardListModel> guard, CardListModel *m, QString file, bool page,
        bool inInbox) -> QCoro::Task<> {
        // The coroutine captures nothing and takes all it needs as parameters. These are copied
        // into its frame, while captures would live in the lambda object, which is gone once the
        // statement ends and before the read is done.
        const QImage image = co_await Background::run([file, page, inInbox]() {
            // Twice the badge, for sharp screens.
            const AttachmentRender::Place place
                = inInbox ? AttachmentRender::Place::Inbox : AttachmentRender::Place::Archive;
            return page
                ? AttachmentRender::drawNow(file, 0, QSize(2, 2) * CardDelegate::badge, place).image
                : Badge::readPhoto(file, CardDelegate::badge);
        });
        // The guard is checked before m is used, as the model may have been deleted during the
        // read. A path no longer in _requested was dropped by setCards(), and its picture may be
        // stale.
        if (!guard || !m->_requested.contains(file)) co_return;
        m->_photos.insert(file, image);
        // Rows are searched for now and not remembered from before, because the cards may have
        // been replaced meanwhile; several cards may also share one file.
        for (int row = 0; row < m->_cards.size(); ++row)
            if ((page ? m->_cards[row].pagePath : m->_cards[row].photoPath) == file)
                emit m->dataChanged(m->index(row), m->index(row), {page ? PageRole : PhotoRole});
    }(self, model, path, page, inInbox);
}

// CardDelegate ------------------------------------------------------------------------------

QList<QRect> CardDelegate::actionRects(
    const QRect &rect, int count, Qt::LayoutDirection direction) const
{
    // Works from the card's end backwards, in left-to-right terms, and mirrors last. With
    // card.right() at 400 and two actions, the second button spans 349 to 388 and the first 305 to
    // 344; prepend keeps the list in the order of the actions.
    QList<QRect> rects;
    const QRect card = rect.adjusted(0, 0, 0, _divided ? -1 : -_gap);
    int right = card.right() - 12; // logical end, before mirroring
    QList<QRect> logical;
    for (int i = count - 1; i >= 0; --i) {
        logical.prepend(QRect(right - 39, card.center().y() - 20, 40, 40));
        right -= 40 + 4;
    }
    for (const QRect &r : logical)
        rects.append(QStyle::visualRect(direction, card, r));
    return rects;
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CardListModel *>(index.model());
    // With another kind of model there is no card to measure, so a plain height is given.
    if (!model) return {option.rect.width(), 56};
    const Card &c = model->card(index.row());
    // A line without badge or subtitle (a name and its count) needs no more than its text.
    if (!c.hasBadge() && c.subtitle.isEmpty())
        return {option.rect.width(), 52 + (_divided ? 1 : _gap)};
    // A badge without a subtitle still gets the height of one line: 56 + 22 = 78 before the gap,
    // against 100 with two lines.
    const int lines = qMax(1, int(c.subtitle.size()));
    return {option.rect.width(), 56 + lines * 22 + (_divided ? 1 : _gap)};
}

QRect CardDelegate::pillRectOf(const QRect &card, const Card &c, Qt::LayoutDirection dir)
{
    const QFont pillFont = Theme::font(13, QFont::DemiBold);
    const int pillWidth = QFontMetrics(pillFont).horizontalAdvance(c.pill) + 24;
    // Each action takes 44, the 40 of its button and the 4 between, as in actionRects(); the two
    // must agree or the pill runs under the buttons. Two actions give 100, so with card.right() at
    // 400 a pill 74 wide spans 226 to 299, clear of the first button at 305.
    const int end = 12 + int(c.actions.size()) * 44;
    const QRect pillLogical(card.right() - end - pillWidth, card.center().y() - 14, pillWidth, 28);
    return QStyle::visualRect(dir, card, pillLogical);
}

QList<CardDelegate::TextLine> CardDelegate::textLines(
    const QRect &card, const Card &c, Qt::LayoutDirection dir)
{
    const int pillWidth = c.pill.isEmpty() ? 0 : pillRectOf(card, c, dir).width() + 8;
    const int textStart = c.hasBadge() ? 16 + badge + 16 : 16;
    // Reserves the end margin, the buttons, a gap of 8, and the pill with its own gap when there
    // is one. The space is kept in left-to-right terms and mirrored below.
    const int textEnd = 12 + int(c.actions.size()) * 44 + 8 + pillWidth;
    const QRect textLogical(card.left() + textStart, card.top() + 12,
        card.width() - textStart - textEnd, card.height() - 24);
    const QRect textRect = QStyle::visualRect(dir, card, textLogical);
    const QFont titleFont = Theme::font(16, QFont::Bold);
    const QFont subFont = Theme::font(13);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int lineHeight = 22;
    const int blockHeight = titleHeight + int(c.subtitle.size()) * lineHeight;
    // Centres title and subtitles as one block. With a title 24 high and two subtitle lines the
    // block is 68; a card of 100 leaves 76, so the text starts 4 below the top of that space.
    int y = textRect.top() + (textRect.height() - blockHeight) / 2;
    QList<TextLine> lines;
    // The title must stay first: paint() picks the stronger colour by index 0.
    lines.append({QRect(textRect.left(), y, textRect.width(), titleHeight), titleFont, c.title});
    y += titleHeight;
    for (const QString &line : c.subtitle) {
        lines.append({QRect(textRect.left(), y, textRect.width(), lineHeight), subFont, line});
        y += lineHeight;
    }
    return lines;
}

void CardDelegate::paint(
    QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CardListModel *>(index.model());
    if (!model) return;
    const Card &c = model->card(index.row());
    const Theme::Colors &colors = Theme::colors();
    const Qt::LayoutDirection dir = option.direction;
    // Leaves the gap, or the one-pixel dividing line, outside the card, so neighbours do not
    // touch.
    const QRect card = option.rect.adjusted(0, 0, -1, _divided ? -1 : -_gap);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // Moved in by half a pixel so that a pen 1 wide covers whole pixels instead of blurring over
    // two.
    outline.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    if (_divided) {
        // Entries of a plain list: a thin line under each instead of a card around it.
        p->setPen(QPen(colors.outlineVariant, 1));
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(colors.primary, 2));
            p->drawPath(outline);
        }
    } else {
        p->fillPath(outline, colors.surface);
        // The card the keyboard is on has a ring in the primary colour.
        if (option.state & QStyle::State_HasFocus)
            p->setPen(QPen(colors.primary, 2));
        else
            p->setPen(QPen(
                option.state & QStyle::State_MouseOver ? colors.outline : colors.outlineVariant,
                1));
        p->drawPath(outline);
    }

    // The badge at the start side.
    if (c.hasBadge()) {
        const QRect badgeLogical(card.left() + 16, card.center().y() - badge / 2, badge, badge);
        const QRect badgeRect = QStyle::visualRect(dir, card, badgeLogical);
        // Asking is what starts the loading, so only cards that get painted have their files read.
        const QImage page = index.data(CardListModel::PageRole).value<QImage>();
        if (!page.isNull()) {
            // The attachment's first page on its paper, whole, in a square.
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath square;
            square.addRoundedRect(QRectF(badgeRect), 8, 8);
            p->fillPath(square, colors.previewBackground);
            // Scaled to fit with 3 pixels free on each side, never cropped, unlike a photo, which
            // Badge::paint() lets fill its circle.
            QRect target(
                QPoint(), page.size().scaled(badgeRect.size() - QSize(6, 6), Qt::KeepAspectRatio));
            target.moveCenter(badgeRect.center());
            p->drawImage(target, page);
            p->setPen(QPen(colors.outlineVariant, 1));
            p->drawPath(square);
            p->restore();
        } else {
            // Also reached while a page is still being read or could not be drawn; the initial or
            // icon then takes its place.
            Badge::paint(p, badgeRect, index.data(CardListModel::PhotoRole).value<QImage>(),
                c.initial, c.icon);
        }
    }

    // The pill before the buttons, at the end side.
    if (!c.pill.isEmpty()) {
        const QFont pillFont = Theme::font(13, QFont::DemiBold);
        const QRect pillRect = pillRectOf(card, c, dir);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(pillRect), 14, 14);
        const auto [fill, ink] = c.pillTone == Card::Tone::Error
            ? std::pair {colors.errorContainer, colors.onErrorContainer}
            : c.pillTone == Card::Tone::Warning
            ? std::pair {colors.warningContainer, colors.onWarningContainer}
            : std::pair {colors.primaryContainer, colors.onPrimaryContainer};
        p->fillPath(pill, fill);
        p->setFont(pillFont);
        p->setPen(ink);
        p->drawText(pillRect, Qt::AlignCenter, c.pill);
    }

    // Title and subtitle between the badge and the pill and buttons.
    const Qt::Alignment start
        = Qt::AlignAbsolute | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const QList<TextLine> lines = textLines(card, c, dir);
    for (int i = 0; i < lines.size(); ++i) {
        const TextLine &line = lines.at(i);
        p->setFont(line.font);
        p->setPen(i == 0 ? colors.onSurface : colors.muted);
        // The side was already chosen from the direction; AlignAbsolute in it keeps Qt from
        // mirroring it once more in a right-to-left window.
        p->drawText(line.rect, start | Qt::AlignVCenter,
            QFontMetrics(line.font).elidedText(line.text, Qt::ElideRight, line.rect.width()));
    }

    // The end buttons.
    const QList<QRect> buttons = actionRects(option.rect, int(c.actions.size()), dir);
    for (int i = 0; i < c.actions.size(); ++i) {
        const QRect r = buttons.at(i);
        // _hover holds the last pointer position whichever card it was over, so the mouse-over
        // state is needed as well.
        if ((option.state & QStyle::State_MouseOver) && r.contains(_hover)) {
            QPainterPath hover;
            hover.addEllipse(QRectF(r));
            QColor h = colors.primary;
            h.setAlphaF(0.08f);
            p->fillPath(hover, h);
        }
        const QColor tint = c.actions[i].destructive ? colors.error : colors.primary;
        // Taking 9 off each side of the 40 square leaves 22 for the icon.
        Icons::icon(c.actions[i].icon, tint).paint(p, r.adjusted(9, 9, -9, -9));
    }
    p->restore();
}

bool CardDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    auto *cards = qobject_cast<CardListModel *>(model);
    if (!cards) return false;
    if (event->type() == QEvent::MouseMove) {
        // Kept for paint(), which has no pointer position of its own. Returning false leaves the
        // move to the view.
        _hover = static_cast<QMouseEvent *>(event)->position().toPoint();
        return false;
    }
    // Acts on release; the press itself goes on to the view.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const Card &c = cards->card(index.row());
    const QList<QRect> rects = actionRects(option.rect, int(c.actions.size()), option.direction);
    for (int i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(mouse->position().toPoint())) {
            // Nothing reads c after this: a listener may reload the cards, and the reference would
            // then point to one that is gone.
            emit actionTriggered(index.row(), c.actions[i].id);
            return true;
        }
    }
    return false;
}

bool CardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *cards = qobject_cast<const CardListModel *>(index.model());
    if (event->type() == QEvent::ToolTip && cards) {
        const Card &c = cards->card(index.row());
        const QList<QRect> rects
            = actionRects(option.rect, int(c.actions.size()), option.direction);
        for (int i = 0; i < rects.size(); ++i) {
            if (rects[i].contains(event->pos())) {
                // The rectangle limits the tip: it goes away once the pointer leaves the button.
                QToolTip::showText(event->globalPos(), c.actions[i].toolTip, view, rects[i]);
                return true;
            }
        }
        // A line cut with "…" (a long subject, a long name) shows whole under the pointer.
        const QRect card = option.rect.adjusted(0, 0, -1, _divided ? -1 : -_gap);
        // The card rectangle has to equal the one in paint(), and the width is measured with the
        // same font, so a tip appears just for lines that were cut there.
        for (const TextLine &line : textLines(card, c, option.direction)) {
            if (line.rect.contains(event->pos())
                && QFontMetrics(line.font).horizontalAdvance(line.text) > line.rect.width()) {
                QToolTip::showText(event->globalPos(), line.text, view, line.rect);
                return true;
            }
        }
        // Over anything else an earlier tip is taken down, and true keeps the base class from
        // showing one of its own.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// CardListView ------------------------------------------------------------------------------

CardListView::CardListView(QWidget *parent)
    : QListView(parent)
    , _model(new CardListModel(this))
    , _delegate(new CardDelegate(this))
{
    setObjectName(u"cardList"_s);
    setModel(_model);
    setItemDelegate(_delegate);
    // Heights differ with the number of subtitle lines, so the view must ask for each row's size.
    setUniformItemSizes(false);
    // Without tracking, moves arrive only with a button held down, and the hover circle would not
    // follow the pointer.
    setMouseTracking(true);
    // Cards have a current row but no selection, hence the NoUpdate wherever the current index is
    // set.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(u"QListView { background: transparent; }"_s);
    viewport()->setAutoFillBackground(false);
    setResizeMode(QListView::Adjust);
    connect(_delegate, &CardDelegate::actionTriggered, this, &CardListView::trigger);
    // The cards read again after an edit are the same rows: the keyboard stays on the card it
    // was on, so a dialog closed over the list gives it back to the card that was edited.
    connect(_model, &QAbstractItemModel::modelAboutToBeReset, this,
        [this] { _keptRow = currentIndex().row(); });
    connect(_model, &QAbstractItemModel::modelReset, this, [this] {
        // Connected after setModel(), so the view's own handling of the reset, which clears the
        // current index, runs before this puts it back. If row 7 was current and five cards come
        // back, row 4 becomes current; with no earlier row or an empty list nothing is set.
        const int rows = _model->rowCount();
        if (_keptRow >= 0 && rows > 0)
            selectionModel()->setCurrentIndex(
                _model->index(qMin(_keptRow, rows - 1)), QItemSelectionModel::NoUpdate);
        _keptRow = -1;
    });
}

void CardListView::setDivided(bool divided)
{
    _delegate->setDivided(divided);
    // The setting is part of each row's height in sizeHint(), so the rows must be laid out again
    // and not just repainted.
    scheduleDelayedItemsLayout();
}

void CardListView::setGap(int gap)
{
    _delegate->setGap(gap);
    scheduleDelayedItemsLayout();
}

QRect CardListView::actionRect(int row, const QString &actionId) const
{
    // The row must be that of an existing card. The result is in viewport coordinates, mirrored as
    // painted, and empty when the card has no action with this id.
    const QModelIndex index = _model->index(row);
    const Card &c = _model->card(row);
    const QList<QRect> rects
        = _delegate->actionRects(visualRect(index), int(c.actions.size()), layoutDirection());
    for (int i = 0; i < c.actions.size(); ++i)
        if (c.actions[i].id == actionId) return rects[i];
    return {};
}

void CardListView::trigger(int row, const QString &actionId)
{
    // A button pressed on a card makes it the current one, where the keyboard is when the
    // dialog it opens closes.
    if (row >= 0 && row < _model->rowCount())
        selectionModel()->setCurrentIndex(_model->index(row), QItemSelectionModel::NoUpdate);
    emit actionTriggered(row, actionId);
}

void CardListView::keyPressEvent(QKeyEvent *event)
{
    const int row = currentIndex().row();
    const bool menuKey = event->key() == Qt::Key_Menu
        || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    // The row is -1 when no card is current; the key then goes to the list view.
    if (row >= 0 && row < _model->rowCount()) {
        const Card &card = _model->card(row);
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && !card.actions.isEmpty()) {
            // The first action is the card's default, so the order in which a card's actions are
            // given matters. Enter on a card without actions falls through to the list view.
            trigger(row, card.actions.first().id);
            return;
        }
        if (menuKey) {
            offerActions(row);
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void CardListView::offerActions(int row)
{
    const Card &card = _model->card(row);
    if (card.actions.isEmpty()) return;
    auto *menu = new QMenu(this);
    // popup() returns at once and nothing here holds the menu afterwards, so it deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CardAction &action : card.actions) {
        QAction *item = menu->addAction(
            Icons::icon(
                action.icon, action.destructive ? Theme::colors().error : Theme::colors().primary),
            action.toolTip);
        // Copied because the item is chosen later, when the cards may have been replaced and the
        // reference to this action is no longer valid.
        const QString id = action.id;
        connect(item, &QAction::triggered, this, [this, row, id]() { trigger(row, id); });
    }
    const QRect rect = visualRect(_model->index(row));
    // Opens at the middle of the card, since a key press brings no pointer position to open at.
    menu->popup(viewport()->mapToGlobal(rect.center()));
}
