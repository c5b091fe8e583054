#pragma once

#include <QWidget>

class QLabel;

// In the header of a PC that works on the office's server: a cloud, with the server's name
// under the pointer; while the server does not answer, in red, that the connection is lost and
// is being tried again, until it answers.
class ConnectionIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionIndicator(QWidget *parent = nullptr);

    bool isLost() const { return _lost; }
    QLabel *text() const { return _text; }

private:
    void show(bool connected, const QString &reason);

    QLabel *_icon;
    QLabel *_text;
    bool _lost = false;
};
