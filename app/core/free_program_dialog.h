#pragma once

#include <QCoroTask>

class QVBoxLayout;
class QWidget;

// The free-program notice and the way to reach the developer, shared by the welcome pages,
// the dashboard and the information page.

// The invitation line and the chat button, added to `layout`; failures show on `context`.
void addDeveloperContact(QVBoxLayout *layout, QWidget *context);
// The free-program notice over the screen of `context`; completes when it is closed.
QCoro::Task<> showFreeProgramDialog(QWidget *context);
// Opens the developer's chat link; reports a failure on `context` while it is still shown.
QCoro::Task<> openDeveloperWhatsApp(QWidget *context);
