#include "async.h"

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
    dialog->open();
    co_return co_await future;
}
