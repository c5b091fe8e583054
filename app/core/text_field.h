#pragma once

#include <QLineEdit>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QToolButton;

// A text input filled with white, with an outlined border of 4 px radius and a label that sits
// inside the field while it is empty and floats onto the border when the field has focus or
// content. An optional icon at the start and an optional button at the end.
class TextField : public QWidget
{
    Q_OBJECT

public:
    explicit TextField(const QString &label, QWidget *parent = nullptr);

    QLineEdit *edit() const { return _edit; }
    QString text() const { return _edit->text(); }
    void setText(const QString &text) { _edit->setText(text); }
    QString label() const { return _label; }

    void setLeadingIcon(const QString &iconName);
    // A button inside the field at its end side (for example the password's eye).
    QToolButton *addTrailingButton(const QString &iconName, const QString &toolTip);
    // A red border and a line of text under the field; an empty text clears it.
    void setErrorText(const QString &error);
    QString errorText() const { return _error; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool floating() const;
    void updateFloat();
    void layoutChildren();
    QRect frameRect() const;

    QString _label;
    QString _error;
    QLineEdit *_edit;
    QLabel *_leading = nullptr;
    QToolButton *_trailing = nullptr;
    QVariantAnimation _float; // 0 = resting inside, 1 = floating on the border
};
