#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

// One icon button at the end of a card. A destructive one is drawn in the error colour.
struct CardAction
{
    QString id;
    QString icon;
    QString toolTip;
    bool destructive = false;
};

// What one card of a list shows: at the start a round badge (a photo, else an initial, else an
// icon; none when all three are empty), then the title and one or two subtitle lines, and at
// the end a pill-shaped label and icon buttons.
struct Card
{
    QString title;
    QStringList subtitle;
    QString photoPath; // full path of an image for the badge, or empty
    QString initial; // shown when there is no photo
    QString icon; // shown when there is neither photo nor initial
    // Full path of an attachment whose first page is shown at the start, in a square, in place
    // of the badge (which stays while the page is drawn, or when it cannot be).
    QString pagePath;
    bool pageInInbox = false; // the page's file is a scan in the inbox, outside the archive
    QList<CardAction> actions;
    QString pill = {}; // a short label (a count) at the end, or empty
    // The pill's colours: what needs attention soon, or now.
    enum class Tone { Plain, Warning, Error };
    Tone pillTone = Tone::Plain;

    bool hasBadge() const
    {
        return !photoPath.isEmpty() || !initial.isEmpty() || !icon.isEmpty() || !pagePath.isEmpty();
    }
};

// The cards of a list. Photos and attachments' first pages are read off the UI thread, the first
// time a card is drawn, and kept until the cards are replaced; one that cannot be read leaves
// the initial or the icon in place.
class CardListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles { PhotoRole = Qt::UserRole + 1, PageRole };

    using QAbstractListModel::QAbstractListModel;

    // `keepPictures`: the photos and pages already read stay (the same files, unchanged).
    void setCards(QList<Card> cards, bool keepPictures = false);
    const Card &card(int row) const { return _cards.at(row); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void request(const QString &path, bool page, bool inInbox = false) const;

    QList<Card> _cards;
    mutable QHash<QString, QImage> _photos;
    mutable QSet<QString> _requested;
};

// Paints the cards; only the visible ones are ever painted. The end buttons are hit-tested
// here, so a list has no widget per row.
class CardDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int badge = 52;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Entries separated by a thin line instead of drawn as cards.
    void setDivided(bool divided) { _divided = divided; }
    // The space between two cards.
    void setGap(int gap) { _gap = gap; }
    int gap() const { return _gap; }

    // Where the end buttons of a card at `rect` are, in the order of its actions.
    QList<QRect> actionRects(const QRect &rect, int count, Qt::LayoutDirection direction) const;

    // Where the title and each subtitle line of a card are drawn, with their fonts.
    struct TextLine
    {
        QRect rect;
        QFont font;
        QString text;
    };
    static QList<TextLine> textLines(const QRect &card, const Card &c, Qt::LayoutDirection dir);

signals:
    void actionTriggered(int row, const QString &actionId);

private:
    static QRect pillRectOf(const QRect &card, const Card &c, Qt::LayoutDirection dir);

    mutable QPoint _hover;
    bool _divided = false;
    int _gap = 10;
};

// A list of cards: a QListView with the card delegate and the list's look.
class CardListView : public QListView
{
    Q_OBJECT

public:
    explicit CardListView(QWidget *parent = nullptr);

    CardListModel *cards() const { return _model; }
    void setDivided(bool divided);
    void setGap(int gap);
    // Presses the end button of a card as a click would (used by keyboard and tests).
    void trigger(int row, const QString &actionId);
    QRect actionRect(int row, const QString &actionId) const;

signals:
    void actionTriggered(int row, const QString &actionId);

protected:
    // The arrows move between cards; Enter runs the current card's first action; the menu key
    // or Shift+F10 offers all of them.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void offerActions(int row);

    CardListModel *_model;
    CardDelegate *_delegate;
    int _keptRow = -1; // the current card while the cards are replaced
};
