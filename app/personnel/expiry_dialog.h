#pragma once

#include "core/dialog_card.h"
#include "data/row.h"

#include <QCoroTask>
#include <optional>

class BusyButton;
class DateField;
class QPushButton;

// Sets, changes or removes the day an archived document stops being valid.
class ExpiryDialog : public DialogCard
{
    Q_OBJECT

public:
    // Shows the dialog over `context` for `document` (a row of the documents list); true once
    // its expiry date was saved or removed.
    static QCoro::Task<bool> run(QWidget *context, Row document);

    explicit ExpiryDialog(Row document, QWidget *parent = nullptr);

    DateField *dateField() const { return _date; }
    QPushButton *removeButton() const { return _remove; }
    BusyButton *saveButton() const { return _save; }
    // Writes the chosen day, or none with `clear`; closes once it is kept.
    QCoro::Task<> save(bool clear);

private:
    Row _document;
    std::optional<QString> _loaded;
    bool _saving = false;
    DateField *_date;
    QPushButton *_remove;
    BusyButton *_save;
};
