#pragma once

#include <QAbstractButton>

// An on/off switch with its label at the start side: a rounded track with a round thumb that
// sits at the end side when on. Space or a click flips it.
class SwitchField : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SwitchField(const QString &label, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
