#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

// The first half of every restore: the backup file chosen in the file dialog (kept as a file in
// the temporary folder when the platform hands over its contents only) and the clerk's "استعادة"
// in "تأكيد الاستعادة". Nothing when cancelled or when `context` went away; a file that cannot
// be kept is said in the error bar with "فشلت الاستعادة: ".
QCoro::Task<std::optional<QString>> chooseBackupToRestore(QWidget *context);
// The second half alone, for a backup already known (the newest sound one the recovery page
// names): whether the clerk answered "استعادة".
QCoro::Task<bool> confirmRestore(QWidget *context);
// Where a restore kept this PC's archive as it was before, as the messages say it.
QString keptText(const QString &kept);
