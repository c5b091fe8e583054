#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// The frame of every page: 20 px margins, a header with the title (and the subtitle under it)
// at the start side and the actions at the end side, wrapping under the title when they do not
// fit beside it, 18 px of space, then the body filling the rest.
class PageShell : public QWidget
{
    Q_OBJECT

public:
    PageShell(const QString &title, const QString &subtitle, const QList<QWidget *> &actions,
        QWidget *body, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }
    QWidget *actionsArea() const { return _actions; }
    QWidget *body() const { return _body; }

private:
    QLabel *_title;
    QLabel *_subtitle;
    QWidget *_actions;
    QWidget *_body;
};

// A wrapping, centred paragraph in the page's font.
QLabel *centredText(const QString &text);
// A wrapping, centred paragraph in the UI font at a pixel size, weight and colour.
QLabel *centredText(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color);

// A borderless area that scrolls `content` up and down, never sideways, on the page's
// background.
QScrollArea *verticalScrollArea(QWidget *content);
