#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QLineEdit>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QCompleter;
class QStandardItemModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

// The look of every input: filled white, an outlined border of 4 px radius, and a label that
// rests inside the box while it is empty and floats onto the border when the field has focus
// or content. An optional icon at the start, an optional button at the end, and an error line
// under the box.
class FieldFrame : public QWidget
{
    Q_OBJECT

public:
    explicit FieldFrame(const QString &label, QWidget *parent = nullptr);

    QString label() const { return _label; }
    void setLeadingIcon(const QString &iconName);
    QToolButton *addTrailingButton(const QString &iconName, const QString &toolTip);
    // The error under the box; screen readers get it as the field's description and hear it
    // when it appears.
    void setErrorText(const QString &error);
    QString errorText() const { return _error; }
    // The outlined box, without the room for the floating label and the error.
    QRect boxRect() const { return frameRect(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The control inside the frame; the frame lays it out and follows its focus.
    void setEditor(QWidget *editor, int lines = 1);
    virtual bool hasContent() const = 0;
    void updateFloat();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool floating() const;
    void layoutChildren();
    QRect frameRect() const;
    int frameHeight() const;

    QString _label;
    QString _error;
    QWidget *_editor = nullptr;
    int _lines = 1;
    QLabel *_leading = nullptr;
    QToolButton *_trailing = nullptr;
    QVariantAnimation _float; // 0 = resting inside, 1 = floating on the border
};

// A free-text field, single line or growing to a number of lines.
class TextField : public FieldFrame
{
    Q_OBJECT

public:
    explicit TextField(const QString &label, int lines = 1, QWidget *parent = nullptr);

    // The single-line editor (null for a multi-line field).
    QLineEdit *edit() const { return _line; }
    QPlainTextEdit *multiLineEdit() const { return _multi; }
    QString text() const;
    void setText(const QString &text);
    // A multi-line field whose text is one paragraph wrapped over its lines: Enter does not
    // break the line (it goes to the dialog, which saves).
    void setLineBreaks(bool allowed);

    // The most a field takes from the keyboard or a paste: more is cut there, and the field
    // says so under it. A stored value is shown whole.
    static constexpr int lineLimit = 500;
    static constexpr int multiLineLimit = 20000;
    int limit() const { return _limit; }
    // The note under the field when typed text was cut at the limit.
    QString limitMessage() const;

protected:
    bool hasContent() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keepWithinLimit();

    QLineEdit *_line = nullptr;
    QPlainTextEdit *_multi = nullptr;
    bool _lineBreaks = true;
    int _limit;
    bool _settingText = false;
};

// The search box of a list page: a hint inside, a search icon at the start and an arrow button
// at the end. Typing alone does not search; Enter or the arrow does.
class SearchField : public TextField
{
    Q_OBJECT

public:
    explicit SearchField(const QString &hint, QWidget *parent = nullptr);

signals:
    void submitted();
};

// A drop-down of fixed options; it always holds one of them.
class ChoiceField : public FieldFrame
{
    Q_OBJECT

public:
    ChoiceField(const QString &label, const QStringList &options, QWidget *parent = nullptr);

    QComboBox *combo() const { return _combo; }
    QString value() const;
    void setValue(const QString &value);
    // Options with data of their own (a record's id shown by its name); `searchTexts`, when
    // given, is what typing in a searchable field matches for each option.
    void setOptions(
        const QList<std::pair<QString, QVariant>> &options, const QStringList &searchTexts = {});
    // A long list becomes searchable: typing part of an option's text (or search text) offers
    // the options that contain it. The field still holds one of its options.
    void setSearchable(bool searchable);
    QVariant currentData() const;
    void setCurrentData(const QVariant &data);

    // A choice over a table that may be large: typing asks `lookup` for the first options that
    // hold the text (an empty text: the first options of all), and only those are offered;
    // the whole table is never loaded. `none` (the choice of no record) is offered first. The
    // field holds one option: its own, as setCurrentOption gives it from its own row.
    // One option found: its text as the field shows it once chosen, its data, and a detail
    // shown beside it in the list only (an employee's staff number).
    struct Offer
    {
        QString text;
        QVariant data;
        QString detail = {};
    };
    using Lookup = std::function<QFuture<QList<Offer>>(const QString &text)>;
    void setLookup(Lookup lookup, const QString &none);
    void setCurrentOption(const QString &text, const QVariant &data);
    // Before a save: text typed into the field that chose none of its options is said under
    // it (false), a field emptied holds no record, anything else stands (true).
    bool settleTyped();
    // The options offered now, and whether a lookup is on its way (tests wait for it).
    QCompleter *offers() const { return _offers; }
    bool isLookingUp() const { return _pending > 0; }
    // Offers the first options that hold `text` (all when empty), in the list under the field.
    QCoro::Task<> lookUp(QString text);

signals:
    void valueChanged(const QString &value);
    void offered();

protected:
    bool hasContent() const override { return true; }

private:
    QComboBox *_combo;
    Lookup _lookup;
    QString _none;
    QCompleter *_offers = nullptr;
    QStandardItemModel *_matches = nullptr;
    quint64 _asked = 0;
    int _pending = 0;
};

// A date shown as displayDate shows it, with a calendar icon; a click opens the date picker.
class DateField : public FieldFrame
{
    Q_OBJECT

public:
    explicit DateField(const QString &label, QWidget *parent = nullptr);

    // The day chosen or typed; while what is typed is no day, the one before it.
    const std::optional<QString> &value() const { return _value; }
    void setValue(const std::optional<QString> &value);
    // Opens the picker on the current value and keeps a chosen day.
    QCoro::Task<> pick();
    // Something is typed that is no day: said on the field ("تاريخ غير صحيح"), which a save
    // must refuse, since value() does not hold it.
    bool hasUnreadableText() const { return _unreadable; }
    // Says so on the field when hasUnreadableText(); whether it did.
    bool markUnreadable();
    QLineEdit *edit() const { return _edit; }

signals:
    void valueChanged();

protected:
    bool hasContent() const override { return true; }
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // What is typed, read as the clerk types: a day becomes the value at once.
    void readTyped();
    bool typing() const;

    QLineEdit *_edit;
    std::optional<QString> _value;
    bool _unreadable = false;
};
