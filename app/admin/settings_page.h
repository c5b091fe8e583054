#pragma once

#include <QCoroTask>
#include <QWidget>

class BusyButton;
class FieldForm;

// The office's settings an administrator may change: the days given to reply to an incoming
// letter, by its priority, and the days before its expiry that a document is listed, by its
// kind.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPage(QWidget *parent = nullptr);

    FieldForm *form() const { return _form; }
    BusyButton *saveButton() const { return _save; }
    bool isLoading() const { return _loading; }

    QCoro::Task<> load();
    QCoro::Task<> save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    FieldForm *_form;
    BusyButton *_save;
    bool _loading = false;
    bool _saving = false;
};
