#include "async.h"

#include <QDebug>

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
