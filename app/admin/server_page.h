#pragma once

#include <QWidget>

class ServerForm;

// "قاعدة البيانات": where this PC keeps its records, on itself or on the office's server, for
// the administrator. Going over to another archive ends the session: `switched` asks the shell
// for the login screen in place of everything.
class ServerPage : public QWidget
{
    Q_OBJECT

public:
    explicit ServerPage(QWidget *parent = nullptr);

    ServerForm *form() const { return _form; }

signals:
    void switched();

protected:
    void showEvent(QShowEvent *event) override;

private:
    ServerForm *_form;
};
