#pragma once

#include <QCoroTask>
#include <QString>

// Starts a page action that nobody awaits. If it fails with an error that the action lets
// pass, the error ends only that action and is written to the debug log.
void launch(QCoro::Task<> action, const QString &what);
