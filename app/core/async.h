#pragma once

#include <QCoroTask>
#include <QString>

class QDialog;

// Starts a page action that nobody awaits. If it fails with an error that the action lets
// pass, the error ends only that action and is written to the debug log.
void launch(QCoro::Task<> action, const QString &what);

// Opens the dialog without blocking and gives its result once it has finished, or
// QDialog::Rejected when it is destroyed first (its parent went away). The dialog is not
// deleted on close, so the caller can read it afterwards and then deletes it: a dialog that
// deletes itself on close would take the queued resumption of a signal await with it.
QCoro::Task<int> runDialog(QDialog *dialog);
