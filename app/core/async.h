#pragma once

#include "message_bar.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QDialog;

// Starts a page action that nobody awaits. If it fails with an error that the action lets
// pass, the error ends only that action and is written to the debug log.
void launch(QCoro::Task<> action, const QString &what);

// Opens the dialog without blocking and gives its result once it has finished, or
// QDialog::Rejected when it is destroyed first (its parent went away). The dialog is not
// deleted on close, so the caller can read it afterwards and then deletes it: a dialog that
// deletes itself on close would take the queued resumption of a signal await with it.
QCoro::Task<int> runDialog(QDialog *dialog);

// Runs one awaited step of a page. If it fails, the red message bar shows the page's fixed
// prefix and the error's text, but only while the page still exists; the result is then
// nothing (false). After it, the caller still checks its own QPointer before touching itself.
template<typename T>
QCoro::Task<std::optional<T>> attempt(QWidget *page, QString prefix, QCoro::Task<T> step)
{
    QPointer<QWidget> guard(page);
    QString failure;
    try {
        std::optional<T> result(co_await std::move(step));
        co_return result;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (guard) showSnack(guard, prefix + failure, true);
    co_return std::nullopt;
}

QCoro::Task<bool> attempt(QWidget *page, QString prefix, QCoro::Task<> step);

// The same for a database answer or other future.
template<typename T>
QCoro::Task<std::optional<T>> attempt(QWidget *page, QString prefix, QFuture<T> step)
{
    return attempt(page, std::move(prefix),
        [](QFuture<T> future) -> QCoro::Task<T> { co_return co_await future; }(std::move(step)));
}

// What a page's load came to: the answer, or the error's text. A page that shows lists reads
// it after checking that it still exists and that no newer load has started, so that only the
// last load's failure is reported.
template<typename T> struct Settled
{
    std::optional<T> value;
    QString failure;
};

template<typename T> QCoro::Task<Settled<T>> settle(QFuture<T> step)
{
    Settled<T> out;
    try {
        out.value = co_await step;
    } catch (const std::exception &e) {
        out.failure = QString::fromUtf8(e.what());
    }
    co_return out;
}

// The red message bar of a load that failed: the indicator stays, the clerk is told why.
inline void showLoadFailure(QWidget *page, const QString &failure)
{
    showSnack(page, QStringLiteral("تعذر تحميل البيانات: ") + failure, true);
}
