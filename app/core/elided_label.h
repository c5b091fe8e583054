#pragma once

#include <QLabel>

// A one-line label for text that comes from the records (a name, a title, a subject): as wide
// as its text where there is room, cut with "…" where there is not, so a long name never
// widens the window. The whole text shows in a tooltip when it is cut, and screen readers get
// it whole.
// A file's name shortened to about `letters` letters for a button or a line: its start and its
// extension kept, "…" between them, cut between letters, never inside one.
QString shortFileName(const QString &name, int letters = 48);
// A file's name as it may be shown: whoever named the file wrote it, and a direction mark in
// it (U+202E turns "rdp.exe" into "exe.pdr") or a control character (a line break, a bell)
// would draw something else than the name. Direction marks are dropped, control characters
// shown as "�". For the eye only: the file and its stored name keep every character.
// shortFileName gives its name so too.
QString shownFileName(const QString &name);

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
