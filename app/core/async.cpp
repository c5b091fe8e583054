#include "async.h"

#include <QApplication>
#include <QCoroFuture>
#include <QDebug>
#include <QDialog>
#include <QPromise>
#include <memory>

namespace {

QCoro::Task<> logged(QCoro::Task<> action, QString what)
{
    try {
        co_await std::move(action);
    } catch (const std::exception &e) {
        qWarning().noquote() << what << "failed:" << QString::fromUtf8(e.what());
    }
}

} // namespace

void launch(QCoro::Task<> action, const QString &what)
{
    logged(std::move(action), what);
}

QCoro::Task<bool> attempt(QWidget *page, QString prefix, QCoro::Task<> step)
{
    QPointer<QWidget> guard(page);
    QString failure;
    try {
        co_await std::move(step);
        co_return true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (guard) showSnack(guard, prefix + failure, true);
    co_return false;
}

QCoro::Task<int> runDialog(QDialog *dialog)
{
    // The answer travels through a future, which does not depend on the dialog outliving it.
    struct Answer
    {
        QPromise<int> promise;
        bool given = false;
    };
    auto answer = std::make_shared<Answer>();
    answer->promise.start();
    const auto give = [answer](int result) {
        if (std::exchange(answer->given, true)) return;
        answer->promise.addResult(result);
        answer->promise.finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, give);
    QObject::connect(dialog, &QObject::destroyed, [give]() { give(QDialog::Rejected); });
    QFuture<int> future = answer->promise.future();
    // A dialog is a window of its own; when it closes, the window it came from takes the
    // keyboard back at once, so the next question or field gets the keys and not nothing.
    QPointer<QWidget> from(QApplication::activeWindow());
    dialog->open();
    const int result = co_await future;
    if (from && from != dialog) {
        from->activateWindow();
        // Where the dialog lay is drawn again at once, not when the system gets round to it.
        from->update();
    }
    co_return result;
}
