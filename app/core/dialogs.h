#pragma once

#include "data/file_picker.h"
#include "data/row.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class DialogCard;
class QWidget;

// Asks "هل تريد حذف <description>؟ لا يمكن التراجع عن العملية.", with `note` under it when
// given; true only for "حذف".
QCoro::Task<bool> confirmDelete(QWidget *context, QString description, QString note = {});

// The date picker (1900-01-01 to 2100-01-01), opened on `current` when it parses, otherwise on
// today. The chosen day as Date text at local midnight, or nothing when cancelled.
QCoro::Task<std::optional<QString>> chooseDate(QWidget *context, std::optional<QString> current);

// Asks "تجاهل التغييرات؟" before a page with unsaved changes is left; true to leave.
QCoro::Task<bool> confirmDiscard(QWidget *context);

// Opens an archived file with its associated application, or says why it cannot.
QCoro::Task<> openStoredFile(QWidget *context, std::optional<QString> storedPath);

// Lets the clerk choose a file and copies it into the archive's subfolder; the stored path, or
// nothing when cancelled. A copy that fails (a full disk, a file gone from its place) is said
// in the error bar, "تعذر إرفاق الملف: " and the reason, and gives nothing too: the record
// keeps what it had and is never saved as if the file were attached.
// When `warnIfHeld` and a letter or document already has a file of the same content, asks
// first (confirmAttachedTwice) and gives nothing when the clerk cancels.
// `chosen`: a file chosen elsewhere (a scan of the inbox) instead of asking for one.
QCoro::Task<std::optional<QString>> attachFile(QWidget *context, QString subfolder,
    FileType type = FileType::Any, bool warnIfHeld = true,
    std::optional<PickedFile> chosen = std::nullopt);

// "هذا الملف مرفق مسبقاً بـ: الكتاب الوارد رقم 77 (2024-05-01)", with a way to open each
// holder the session may see; true for "إرفاق على أي حال". `holders` as FileStore gives them.
QCoro::Task<bool> confirmAttachedTwice(QWidget *context, Rows holders);

// Removes files copied into the archive that no record kept, with their fingerprints.
QCoro::Task<> discardImports(QStringList storedPaths);

// Shows a dialog that copies files into the archive (its `imported` list) over `context`; once
// it has gone, the copies the saved record does not keep (`kept`), or all of them when nothing
// was saved, are removed again. True when the dialog saved.
QCoro::Task<bool> runImporting(QWidget *context, DialogCard *dialog,
    std::shared_ptr<QStringList> imported, std::shared_ptr<QString> kept);
