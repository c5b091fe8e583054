#pragma once

#include <QLabel>

// A one-line label for text that comes from the records (a name, a title, a subject): as wide
// as its text where there is room, cut with "…" where there is not, so a long name never
// widens the window. The whole text shows in a tooltip when it is cut, and screen readers get
// it whole.
// A file's name shortened to about `letters` letters for a button or a line: its start and its
// extension kept, "…" between them, cut between letters, never inside one.
QString shortFileName(const QString &name, int letters = 48);

class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    bool isElided() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString shownText() const;
};
