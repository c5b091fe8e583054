#include "field_frame.h"

#include "async.h"
#include "data/date_text.h"
#include "dialogs.h"
#include "icons.h"
#include "message_bar.h"
#include "theme.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QAccessible>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTextOption>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
constexpr int labelSpace = 9; // room above the frame for the floating label
constexpr int singleLineHeight = 52;
constexpr int lineHeight = 24;
constexpr int errorSpace = 20;

Qt::Alignment startAlignment(const QWidget *w)
{
    return Qt::AlignAbsolute
        | (w->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
}
} // namespace

// FieldFrame --------------------------------------------------------------------------------

FieldFrame::FieldFrame(const QString &label, QWidget *parent)
    : QWidget(parent)
    , _label(label)
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _float.setDuration(150);
    _float.setStartValue(0.0);
    _float.setEndValue(1.0);
    connect(&_float, &QVariantAnimation::valueChanged, this, [this]() { update(); });
}

void FieldFrame::setEditor(QWidget *editor, int lines)
{
    _editor = editor;
    _lines = qMax(1, lines);
    editor->setParent(this);
    // A wheel turned over a field on its way down the form would otherwise take the keyboard
    // focus (a drop-down's default), and the next letter typed would change a value the clerk
    // never looked at.
    if (editor->focusPolicy() == Qt::WheelFocus) editor->setFocusPolicy(Qt::StrongFocus);
    editor->installEventFilter(this);
    setFocusProxy(editor);
    layoutChildren();
    _float.setCurrentTime(floating() ? _float.duration() : 0);
}

int FieldFrame::frameHeight() const
{
    if (_lines == 1) return singleLineHeight;
    // Each further line as tall as the field's text really sets it, so the given number of
    // lines shows without a scroll bar.
    const int spacing = qMax(lineHeight, QFontMetrics(Theme::font(15)).lineSpacing());
    return singleLineHeight + (_lines - 1) * spacing + 6;
}

void FieldFrame::setLeadingIcon(const QString &iconName)
{
    if (!_leading) _leading = new QLabel(this);
    _leading->setPixmap(Icons::pixmap(iconName, 22, Theme::colors().muted));
    _leading->setFixedSize(24, 24);
    layoutChildren();
}

QToolButton *FieldFrame::addTrailingButton(const QString &iconName, const QString &toolTip)
{
    if (!_trailing) _trailing = new QToolButton(this);
    _trailing->setIcon(Icons::icon(iconName, Theme::colors().muted));
    _trailing->setIconSize(QSize(22, 22));
    _trailing->setToolTip(toolTip);
    _trailing->setFocusPolicy(Qt::NoFocus);
    layoutChildren();
    return _trailing;
}

void FieldFrame::setErrorText(const QString &error)
{
    if (_error == error) return;
    _error = error;
    updateGeometry();
    update();
    if (!_editor) return;
    // Drawn under the box, and also what a screen reader says of the field, announced when it
    // appears: a blind clerk learns why saving failed.
    _editor->setAccessibleDescription(error);
    QAccessibleEvent changed(_editor, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    if (!error.isEmpty()) {
        QAccessibleEvent alert(_editor, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

QSize FieldFrame::sizeHint() const
{
    return {280, labelSpace + frameHeight() + (_error.isEmpty() ? 0 : errorSpace)};
}

QSize FieldFrame::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

QRect FieldFrame::frameRect() const
{
    return QRect(1, labelSpace, width() - 2, frameHeight());
}

bool FieldFrame::floating() const
{
    return (_editor && _editor->hasFocus()) || hasContent();
}

void FieldFrame::updateFloat()
{
    const auto direction = floating() ? QAbstractAnimation::Forward : QAbstractAnimation::Backward;
    const double now = _float.currentValue().toDouble();
    const bool atEnd = direction == QAbstractAnimation::Forward ? now >= 1.0 : now <= 0.0;
    if (!atEnd
        && (_float.state() != QAbstractAnimation::Running || _float.direction() != direction)) {
        _float.setDirection(direction);
        _float.start();
    }
    update();
}

void FieldFrame::layoutChildren()
{
    const QRect frame = frameRect();
    int start = 14;
    int end = 14;
    const Qt::LayoutDirection dir = layoutDirection();
    if (_leading) {
        const QRect logical(frame.x() + 12, frame.y() + singleLineHeight / 2 - 12, 24, 24);
        _leading->setGeometry(QStyle::visualRect(dir, rect(), logical));
        start = 12 + 24 + 10;
    }
    if (_trailing) {
        const QRect logical(frame.right() - 4 - 40, frame.y() + singleLineHeight / 2 - 20, 40, 40);
        _trailing->setGeometry(QStyle::visualRect(dir, rect(), logical));
        end = 4 + 40 + 4;
    }
    if (_editor) {
        const QRect logical(
            frame.x() + start, frame.y() + 16, frame.width() - start - end, frame.height() - 22);
        _editor->setGeometry(QStyle::visualRect(dir, rect(), logical));
    }
}

void FieldFrame::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void FieldFrame::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange) layoutChildren();
    QWidget::changeEvent(event);
}

bool FieldFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _editor
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        updateFloat();
    // The wheel scrolls the form, never the value of a closed drop-down under the pointer:
    // ignored here, the event goes on to the scrolling area around the field.
    if (watched == _editor && event->type() == QEvent::Wheel) {
        auto *combo = qobject_cast<QComboBox *>(_editor);
        if (combo && !combo->view()->isVisible()) {
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FieldFrame::mousePressEvent(QMouseEvent *)
{
    if (_editor) _editor->setFocus(Qt::MouseFocusReason);
}

void FieldFrame::paintEvent(QPaintEvent *)
{
    const Theme::Colors &c = Theme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(frameRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool focused = _editor && _editor->hasFocus();
    const bool hasError = !_error.isEmpty();
    QColor border = hasError ? c.error : (focused ? c.primary : c.outline);
    if (!isEnabled()) border.setAlphaF(0.38f);
    const qreal t = _float.currentValue().toDouble();

    const QFont floatFont = Theme::font(12, QFont::DemiBold);
    const int startInset = _leading ? 12 + 24 + 10 : 14;
    const int floatWidth = QFontMetrics(floatFont).horizontalAdvance(_label) + 8;

    QPainterPath outline;
    outline.addRoundedRect(frame, 4, 4);
    p.fillPath(outline, c.surface);

    // A gap in the top border behind the floating label.
    p.save();
    if (t > 0.01 && !_label.isEmpty()) {
        const QRect gapLogical(int(frame.x()) + 10, 0, int(floatWidth * t), labelSpace + 2);
        QRegion clip(rect());
        clip -= QStyle::visualRect(layoutDirection(), rect(), gapLogical);
        p.setClipRegion(clip);
    }
    p.setPen(QPen(border, focused || hasError ? 2.0 : 1.0));
    p.drawRoundedRect(frame, 4, 4);
    p.restore();

    const QColor labelColor = hasError ? c.error : (focused ? c.primary : c.muted);
    const qreal x = startInset + (14 - startInset) * t;
    const qreal restCentre = frame.y() + singleLineHeight / 2.0;
    const qreal cy = restCentre + (labelSpace - restCentre) * t;
    QFont labelFont = t > 0.5 ? floatFont : Theme::font(15);
    labelFont.setPixelSize(int(15 + (12 - 15) * t));
    p.setFont(labelFont);
    p.setPen(labelColor);
    const QFontMetrics fm(labelFont);
    const QRect labelLogical(
        int(x), int(cy - fm.height() / 2.0), width() - int(x) - 14, fm.height());
    p.drawText(QStyle::visualRect(layoutDirection(), rect(), labelLogical),
        Qt::AlignVCenter | startAlignment(this), _label);

    if (hasError) {
        p.setFont(Theme::font(12));
        p.setPen(c.error);
        const QRect errLogical(14, labelSpace + frameHeight() + 2, width() - 28, errorSpace - 2);
        p.drawText(QStyle::visualRect(layoutDirection(), rect(), errLogical),
            Qt::AlignTop | startAlignment(this), _error);
    }
}

// TextField ---------------------------------------------------------------------------------

TextField::TextField(const QString &label, int lines, QWidget *parent)
    : FieldFrame(label, parent)
    , _limit(lines <= 1 ? lineLimit : multiLineLimit)
{
    const QString style = u"background: transparent; border: none; padding: 0; font-size: 15px;"_s;
    if (lines <= 1) {
        _line = new QLineEdit;
        _line->setFrame(false);
        _line->setAccessibleName(label);
        _line->setStyleSheet(
            u"QLineEdit { "_s + style + u" lineedit-password-character: 8226; }"_s);
        // Latin text (a user name, a number) starts at the same side as Arabic text would.
        if (layoutDirection() == Qt::RightToLeft)
            _line->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        connect(_line, &QLineEdit::textChanged, this, [this]() { updateFloat(); });
        // Only what the user types or pastes: a stored value is shown whole.
        connect(_line, &QLineEdit::textEdited, this, [this]() { keepWithinLimit(); });
        setEditor(_line);
    } else {
        _multi = new QPlainTextEdit;
        _multi->setFrameShape(QFrame::NoFrame);
        _multi->setAccessibleName(label);
        _multi->setTabChangesFocus(true);
        _multi->setStyleSheet(u"QPlainTextEdit { "_s + style + u" }"_s);
        _multi->document()->setDocumentMargin(0);
        // Arabic paragraphs start at the right edge, as in every other field.
        QTextOption option = _multi->document()->defaultTextOption();
        option.setTextDirection(layoutDirection());
        option.setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft)
            | Qt::AlignAbsolute);
        _multi->document()->setDefaultTextOption(option);
        connect(_multi, &QPlainTextEdit::textChanged, this, [this]() {
            updateFloat();
            if (!_settingText) keepWithinLimit();
        });
        setEditor(_multi, lines);
    }
}

void TextField::keepWithinLimit()
{
    const QString message = limitMessage();
    if (text().size() <= _limit) {
        if (errorText() == message) setErrorText(QString());
        return;
    }
    // Cut at the limit and said so, rather than cut silently or kept to fail on saving.
    if (_line) {
        const QSignalBlocker quiet(_line);
        _line->setText(_line->text().left(_limit));
    } else {
        const QSignalBlocker quiet(_multi);
        QTextCursor cut(_multi->document());
        cut.setPosition(_limit);
        cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        _multi->moveCursor(QTextCursor::End);
    }
    updateFloat();
    setErrorText(message);
}

QString TextField::limitMessage() const
{
    return u"النص أطول من الحد الأقصى (%1)، فقُصّ."_s.arg(_limit);
}

void TextField::setLineBreaks(bool allowed)
{
    _lineBreaks = allowed;
}

bool TextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _multi && !_lineBreaks && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->ignore();
            return true;
        }
    }
    return FieldFrame::eventFilter(watched, event);
}

QString TextField::text() const
{
    return _line ? _line->text() : _multi->toPlainText();
}

void TextField::setText(const QString &text)
{
    _settingText = true;
    if (_line)
        _line->setText(text);
    else
        _multi->setPlainText(text);
    _settingText = false;
    updateFloat();
}

bool TextField::hasContent() const
{
    return !text().isEmpty();
}

// SearchField -------------------------------------------------------------------------------

SearchField::SearchField(const QString &hint, QWidget *parent)
    : TextField(QString(), 1, parent)
{
    setObjectName(u"searchField"_s);
    edit()->setPlaceholderText(hint);
    // Its hint is all a search field says of itself: it names the field for screen readers.
    edit()->setAccessibleName(hint);
    // The whole hint fits the 280 px box beside the icon and the arrow.
    edit()->setStyleSheet(edit()->styleSheet().replace(u"font-size: 15px"_s, u"font-size: 13px"_s));
    setLeadingIcon(u"search"_s);
    // Right to left, "onward" points left.
    QToolButton *go = addTrailingButton(u"arrow_back"_s, u"بحث"_s);
    go->setObjectName(u"searchButton"_s);
    connect(go, &QToolButton::clicked, this, &SearchField::submitted);
    connect(edit(), &QLineEdit::returnPressed, this, &SearchField::submitted);
    setFixedWidth(280);
}

// ChoiceField -------------------------------------------------------------------------------

namespace {

// A drop-down whose list opens under its whole field, as wide as the outlined box and lined up
// with it (the box inside the field has margins of its own), and, when it takes typed text,
// opens with a click on the text too.
class ChoiceCombo : public QComboBox
{
public:
    explicit ChoiceCombo(FieldFrame *field)
        : _field(field)
    { }

    void showPopup() override
    {
        // A lookup offers what the database finds, not the options the box holds.
        if (auto *choice = qobject_cast<ChoiceField *>(_field.data()); choice && choice->offers()) {
            // The text of the option held is no search: the list opens on the first of all.
            const QString typed = lineEdit() ? lineEdit()->text() : QString();
            if (lineEdit()) lineEdit()->setFocus(Qt::PopupFocusReason);
            launch(
                choice->lookUp(typed == itemText(currentIndex()) ? QString() : typed), u"lookup"_s);
            return;
        }
        QComboBox::showPopup();
        QWidget *popup = view()->window();
        if (!popup || !_field) return;
        const QRect box = _field->boxRect();
        const QPoint below = _field->mapToGlobal(QPoint(box.left(), box.bottom() + 2));
        QRect placed(below, QSize(box.width(), popup->height()));
        const QScreen *screen = _field->screen();
        if (screen && placed.bottom() > screen->availableGeometry().bottom())
            placed.moveBottom(_field->mapToGlobal(QPoint(0, box.top() - 2)).y());
        popup->setGeometry(placed);
    }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QComboBox::focusInEvent(event);
        // Reached with the keyboard or given the focus when a dialog opens, the text held is
        // selected, so typing replaces it rather than adding to the name of the option held.
        // A click places the caret instead, as in any edit, and closing the offers keeps
        // what is being typed.
        if (lineEdit() && event->reason() != Qt::MouseFocusReason
            && event->reason() != Qt::PopupFocusReason)
            lineEdit()->selectAll();
        // Clicked while it holds "none", the whole text is selected too: nobody means to
        // type after "بدون موظف". The click places the caret first, so this comes after it.
        auto *choice = qobject_cast<ChoiceField *>(_field.data());
        if (lineEdit() && choice && choice->offers() && event->reason() == Qt::MouseFocusReason
            && currentData().isNull())
            QMetaObject::invokeMethod(lineEdit(), &QLineEdit::selectAll, Qt::QueuedConnection);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress
            && !view()->isVisible()) {
            auto *choice = qobject_cast<ChoiceField *>(_field.data());
            const bool offering = choice && choice->offers() && choice->offers()->popup()
                && choice->offers()->popup()->isVisible();
            if (!offering)
                QMetaObject::invokeMethod(this, &QComboBox::showPopup, Qt::QueuedConnection);
        }
        return QComboBox::eventFilter(watched, event);
    }

private:
    QPointer<FieldFrame> _field;
};

} // namespace

ChoiceField::ChoiceField(const QString &label, const QStringList &options, QWidget *parent)
    : FieldFrame(label, parent)
    , _combo(new ChoiceCombo(this))
{
    _combo->setFrame(false);
    _combo->setAccessibleName(label);
    // The open list in the theme's colours: the highlighted and the current option stand out
    // (the style sheet would otherwise paint them white on near-white).
    const Theme::Colors &c = Theme::colors();
    _combo->setStyleSheet(
        u"QComboBox { background: transparent; border: none; font-size: 15px; padding: 0; }"
        "QComboBox::drop-down { border: none; width: 0; }"
        "QComboBox QAbstractItemView { background: %1; color: %2; outline: none;"
        " selection-background-color: %3; selection-color: %4; }"
        "QComboBox QAbstractItemView::item { padding: 4px 12px; }"_s.arg(c.surface.name(),
            c.onSurface.name(), c.secondaryContainer.name(), c.onSecondaryContainer.name()));
    _combo->addItems(options);
    // A plain item delegate paints the highlighted row with the selection colours above; the
    // menu-like delegate a styled drop-down gets otherwise painted it white on white.
    _combo->setItemDelegate(new QStyledItemDelegate(_combo));
    // A closed drop-down shows its arrow at the end side; a click on it opens the list.
    QToolButton *arrow = addTrailingButton(u"arrow_drop_down"_s, label);
    arrow->setObjectName(u"dropDownArrow"_s);
    connect(arrow, &QToolButton::clicked, _combo, &QComboBox::showPopup);
    connect(_combo, &QComboBox::currentTextChanged, this, &ChoiceField::valueChanged);
    setEditor(_combo);
}

QString ChoiceField::value() const
{
    // Not the edit text of a searchable field, which may hold a half-typed search.
    return _combo->itemText(_combo->currentIndex());
}

void ChoiceField::setValue(const QString &value)
{
    const int index = _combo->findText(value);
    if (index >= 0) _combo->setCurrentIndex(index);
}

namespace {
constexpr int searchRole = Qt::UserRole + 1;
}

void ChoiceField::setOptions(
    const QList<std::pair<QString, QVariant>> &options, const QStringList &searchTexts)
{
    const QSignalBlocker block(_combo);
    _combo->clear();
    for (qsizetype i = 0; i < options.size(); ++i) {
        _combo->addItem(options[i].first, options[i].second);
        _combo->setItemData(
            int(i), i < searchTexts.size() ? searchTexts[i] : options[i].first, searchRole);
    }
}

void ChoiceField::setSearchable(bool searchable)
{
    _combo->setEditable(searchable);
    if (!searchable) return;
    _combo->lineEdit()->installEventFilter(_combo);
    _combo->setInsertPolicy(QComboBox::NoInsert);
    auto *completer = new QCompleter(_combo->model(), _combo);
    completer->setCompletionRole(searchRole);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setMaxVisibleItems(12);
    completer->popup()->setLayoutDirection(layoutDirection());
    _combo->setCompleter(completer);
    _combo->setMaxVisibleItems(12);
    // Choosing an offered option makes it the field's value and shows its own text.
    connect(completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
        [this, completer](const QModelIndex &index) {
            const auto *offered = qobject_cast<QAbstractProxyModel *>(completer->completionModel());
            const int row = offered ? offered->mapToSource(index).row() : -1;
            if (row < 0) return;
            _combo->setCurrentIndex(row);
            _combo->setEditText(_combo->itemText(row));
        });
    // Text that chose nothing goes back to the option the field holds.
    connect(_combo->lineEdit(), &QLineEdit::editingFinished, this,
        [this]() { _combo->setEditText(_combo->itemText(_combo->currentIndex())); });
}

void ChoiceField::setLookup(Lookup lookup, const QString &none)
{
    _lookup = std::move(lookup);
    _none = none;
    _combo->setEditable(true);
    _combo->setInsertPolicy(QComboBox::NoInsert);
    // The box's own completer would offer only the one option it holds.
    _combo->setCompleter(nullptr);
    _combo->lineEdit()->installEventFilter(_combo);
    // Digits and Latin letters typed into it start at the same side as Arabic.
    if (layoutDirection() == Qt::RightToLeft)
        _combo->lineEdit()->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    setCurrentOption(none, QVariant());
    _matches = new QStandardItemModel(this);
    _offers = new QCompleter(_matches, this);
    // Everything the database found is offered: it did the matching, folded as every search.
    _offers->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    _offers->setMaxVisibleItems(12);
    _offers->popup()->setLayoutDirection(layoutDirection());
    const Theme::Colors &c = Theme::colors();
    _offers->popup()->setStyleSheet(
        u"QAbstractItemView { background: %1; color: %2; outline: none; font-size: 15px;"
        " selection-background-color: %3; selection-color: %4; }"
        "QAbstractItemView::item { padding: 4px 12px; }"_s.arg(c.surface.name(), c.onSurface.name(),
            c.secondaryContainer.name(), c.onSecondaryContainer.name()));
    _offers->setWidget(_combo->lineEdit());
    connect(_combo->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        setErrorText(QString());
        launch(lookUp(text), u"lookup"_s);
    });
    connect(_offers, qOverload<const QModelIndex &>(&QCompleter::activated), this,
        [this](const QModelIndex &index) {
            const auto *offered = qobject_cast<QAbstractProxyModel *>(_offers->completionModel());
            const QModelIndex source = offered ? offered->mapToSource(index) : index;
            const QStandardItem *item = _matches->itemFromIndex(source);
            if (!item) return;
            setErrorText(QString());
            setCurrentOption(item->data(Qt::UserRole + 1).toString(), item->data(Qt::UserRole));
        });
    // Text that chose nothing goes back to the option the field holds.
    connect(_combo->lineEdit(), &QLineEdit::editingFinished, this, [this]() {
        if (_offers->popup()->isVisible()) return;
        _combo->setEditText(_combo->itemText(_combo->currentIndex()));
    });
}

bool ChoiceField::settleTyped()
{
    if (!_lookup) return true;
    const QString typed = _combo->lineEdit()->text().trimmed();
    if (typed == _combo->itemText(_combo->currentIndex()).trimmed()) return true;
    if (typed.isEmpty()) {
        setCurrentOption(_none, QVariant());
        return true;
    }
    // Saving the option held while the field shows other text would keep what the clerk did
    // not see.
    setErrorText(u"لم تختر مما كتبته شيئاً: اختر من القائمة أو امسح النص"_s);
    return false;
}

void ChoiceField::setCurrentOption(const QString &text, const QVariant &data)
{
    QList<std::pair<QString, QVariant>> options = {{_none, QVariant()}};
    if (!data.isNull()) options.append({text, data});
    setOptions(options);
    _combo->setCurrentIndex(data.isNull() ? 0 : 1);
    _combo->setEditText(_combo->itemText(_combo->currentIndex()));
    emit valueChanged(value());
}

QCoro::Task<> ChoiceField::lookUp(QString text)
{
    if (!_lookup) co_return;
    QPointer<ChoiceField> self(this);
    const quint64 asked = ++_asked;
    ++_pending;
    QList<Offer> found;
    QString failure;
    try {
        found = co_await _lookup(text.trimmed());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    --_pending;
    // Only the answer to what was typed last is offered.
    if (asked != _asked) co_return;
    if (!failure.isEmpty()) {
        showSnack(this, u"تعذر البحث: "_s + failure, true);
        co_return;
    }
    _matches->clear();
    if (text.trimmed().isEmpty()) found.prepend({_none, QVariant()});
    for (const Offer &offer : std::as_const(found)) {
        auto *item = new QStandardItem(
            offer.detail.isEmpty() ? offer.text : offer.text + u"  —  "_s + isolated(offer.detail));
        item->setData(offer.data, Qt::UserRole);
        item->setData(offer.text, Qt::UserRole + 1);
        _matches->appendRow(item);
    }
    _offers->setCompletionPrefix(QString());
    // Nothing found: no empty box over the form.
    if (_matches->rowCount() == 0) _offers->popup()->hide();
    if (_matches->rowCount() > 0 && _combo->lineEdit()->hasFocus()) {
        // Under the whole outlined box and as wide as it, as the other drop-downs open.
        // QCompleter places a right-to-left popup from the box's right edge outwards, so it
        // is opened first and then put in place.
        const QRect box = boxRect();
        _offers->complete(QRect(_combo->lineEdit()->mapFrom(this, box.topLeft()), box.size())
                              .adjusted(0, 0, 0, 2));
        if (QWidget *popup = _offers->popup(); popup->isVisible()) {
            QRect placed(mapToGlobal(QPoint(box.left(), box.bottom() + 2)),
                QSize(box.width(), popup->height()));
            if (const QScreen *shown = screen();
                shown && placed.bottom() > shown->availableGeometry().bottom())
                placed.moveBottom(mapToGlobal(QPoint(0, box.top() - 2)).y());
            popup->setGeometry(placed);
        }
    }
    emit offered();
}

QVariant ChoiceField::currentData() const
{
    return _combo->currentData();
}

void ChoiceField::setCurrentData(const QVariant &data)
{
    for (int i = 0; i < _combo->count(); ++i) {
        const QVariant d = _combo->itemData(i);
        if (d.isNull() == data.isNull() && (d.isNull() || d == data)) {
            _combo->setCurrentIndex(i);
            return;
        }
    }
}

// DateField ---------------------------------------------------------------------------------

DateField::DateField(const QString &label, QWidget *parent)
    : FieldFrame(label, parent)
    , _edit(new QLineEdit(u"—"_s))
{
    _edit->setFrame(false);
    _edit->setStyleSheet(u"font-size: 15px; background: transparent;"_s);
    _edit->setAlignment(Qt::AlignVCenter | startAlignment(this));
    _edit->setFocusPolicy(Qt::StrongFocus);
    // A click anywhere on the field opens the picker; the keyboard types a day.
    _edit->setAttribute(Qt::WA_TransparentForMouseEvents);
    _edit->installEventFilter(this);
    connect(_edit, &QLineEdit::textEdited, this, [this] { readTyped(); });
    setEditor(_edit);
    setCursor(Qt::PointingHandCursor);
    QToolButton *calendar = addTrailingButton(u"calendar_month"_s, label);
    connect(calendar, &QToolButton::clicked, this, [this]() {
        // The field takes the keyboard first, so it gets it back when the picker closes.
        _edit->setFocus(Qt::MouseFocusReason);
        launch(pick(), u"date picker"_s);
    });
}

void DateField::setValue(const std::optional<QString> &value)
{
    _value = value;
    _unreadable = false;
    _edit->setText(
        _edit->hasFocus() && (!value || value->isEmpty()) ? QString() : displayDate(value));
    emit valueChanged();
}

bool DateField::typing() const
{
    const QString shown = _value && !_value->isEmpty() ? displayDate(_value) : QString();
    return _edit->text().trimmed() != shown;
}

void DateField::readTyped()
{
    setErrorText(QString());
    const QString typed = _edit->text().trimmed();
    if (typed.isEmpty()) {
        _unreadable = false;
        if (_value) {
            _value.reset();
            emit valueChanged();
        }
        return;
    }
    const std::optional<QDate> day = DateText::typedDay(typed);
    _unreadable = !day;
    if (!day) return;
    const QString value = DateText::midnight(*day);
    if (_value == value) return;
    _value = value;
    emit valueChanged();
}

bool DateField::markUnreadable()
{
    if (!_unreadable) return false;
    setErrorText(u"تاريخ غير صحيح"_s);
    return true;
}

bool DateField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _edit && event->type() == QEvent::FocusIn) {
        // No day yet: an empty line to type in rather than the dash that says so.
        if (!_unreadable && (!_value || _value->isEmpty()))
            _edit->clear();
        else
            _edit->selectAll();
    } else if (watched == _edit && event->type() == QEvent::FocusOut) {
        // A day typed in any of its forms is shown as every date is; what is no day stays
        // as typed, said to be wrong.
        if (!markUnreadable()) _edit->setText(displayDate(_value));
    }
    return FieldFrame::eventFilter(watched, event);
}

QCoro::Task<> DateField::pick()
{
    QPointer<DateField> self(this);
    const std::optional<QString> chosen = co_await chooseDate(this, _value);
    if (self && chosen) setValue(chosen);
}

void DateField::mousePressEvent(QMouseEvent *)
{
    // The field takes the keyboard first, so it gets it back when the picker closes.
    _edit->setFocus(Qt::MouseFocusReason);
    launch(pick(), u"date picker"_s);
}

void DateField::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The picker's own keys, as a drop-down's.
    if (event->key() == Qt::Key_F4
        || (event->key() == Qt::Key_Down && event->modifiers().testFlag(Qt::AltModifier))) {
        launch(pick(), u"date picker"_s);
        return;
    }
    if (enter && typing()) {
        // A day typed is kept and Enter goes on to the dialog, as in any field; what is no
        // day stops it here.
        if (markUnreadable()) return;
        _edit->setText(displayDate(_value));
        FieldFrame::keyPressEvent(event);
        return;
    }
    // Nothing typed: Enter opens the picker, as it always has.
    if (enter) {
        launch(pick(), u"date picker"_s);
        return;
    }
    FieldFrame::keyPressEvent(event);
}
