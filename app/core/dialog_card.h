#pragma once

#include "dialog_result.h"

#include <QFrame>
#include <QIcon>
#include <QList>
#include <functional>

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
    void setTitle(const QString &title);
    QVBoxLayout *content() const { return _content; }
    // Adds a button that closes the dialog with `result`.
    QPushButton *addButton(const QString &text, DialogResult result, const QString &variant = {});
    // Adds a button that does its own work (for example a save that closes only on success).
    void addActionButton(QPushButton *button);
    void setMaximumCardWidth(int width);
    // The width the card takes when the window allows it; a narrower window makes it
    // narrower, down to what its content needs at least.
    void setPreferredCardWidth(int width) { _preferredWidth = width; }

    // Whether the dialog holds typed or attached data that closing would lose: Escape or a
    // click beside it then asks "تجاهل التغييرات؟" first.
    void setUnsavedCheck(std::function<bool()> check) { _unsaved = std::move(check); }
    bool hasUnsavedChanges() const { return _unsaved && _unsaved(); }
    // The button the keyboard starts on: the safe answer of a question that destroys.
    void setInitialFocus(QWidget *widget);

    QSize sizeHint() const override;

private:
    std::function<bool()> _unsaved;
    QLabel *_icon;
    QLabel *_title;
    QVBoxLayout *_content;
    QHBoxLayout *_buttons;
    int _maxWidth = 560;
    int _preferredWidth = 0;
};
