#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

// Asks "هل تريد حذف <description>؟ لا يمكن التراجع عن العملية."; true only for "حذف".
QCoro::Task<bool> confirmDelete(QWidget *context, QString description);

// The date picker (1900-01-01 to 2100-01-01), opened on `current` when it parses, otherwise on
// today. The chosen day as Date text at local midnight, or nothing when cancelled.
QCoro::Task<std::optional<QString>> chooseDate(QWidget *context, std::optional<QString> current);

// Asks "تجاهل التغييرات؟" before a page with unsaved changes is left; true to leave.
QCoro::Task<bool> confirmDiscard(QWidget *context);

// Opens an archived file with its associated application, or says why it cannot.
QCoro::Task<> openStoredFile(QWidget *context, std::optional<QString> storedPath);
