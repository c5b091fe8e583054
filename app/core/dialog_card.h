#pragma once

#include "dialog_result.h"

#include <QFrame>
#include <QIcon>
#include <QList>

class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QLabel;

// The card of a modal dialog: an optional icon, a title, the content and a row of buttons at
// the end side. Each button closes the dialog with its own result.
class DialogCard : public QFrame
{
    Q_OBJECT

public:
    explicit DialogCard(const QString &title, QWidget *parent = nullptr);

    void setIcon(const QIcon &icon, bool centredTitle);
    QVBoxLayout *content() const { return _content; }
    // Adds a button that closes the dialog with `result`.
    QPushButton *addButton(const QString &text, DialogResult result, const QString &variant = {});
    // Adds a button that does its own work (for example a save that closes only on success).
    void addActionButton(QPushButton *button);
    void setMaximumCardWidth(int width);
    // The width the card takes when the window allows it; a narrower window makes it
    // narrower, down to what its content needs at least.
    void setPreferredCardWidth(int width) { _preferredWidth = width; }

    QSize sizeHint() const override;

private:
    QLabel *_icon;
    QLabel *_title;
    QVBoxLayout *_content;
    QHBoxLayout *_buttons;
    int _maxWidth = 560;
    int _preferredWidth = 0;
};
