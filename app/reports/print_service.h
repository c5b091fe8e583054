#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <memory>

class QWidget;

// Shows a finished PDF to the user: preview, print, save. The preview shows the very bytes
// that are printed and saved. Tests put a double in its place that keeps the bytes.
class PrintService
{
public:
    virtual ~PrintService() = default;
    // Completes when the user has finished with the document.
    virtual QCoro::Task<> present(QWidget *context, QString jobName, QByteArray pdf) = 0;

    static PrintService *current();
    static void set(std::shared_ptr<PrintService> service);
};
