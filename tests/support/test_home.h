#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QEventLoop>
#include <QFuture>
#include <QMetaType>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <exception>
#include <optional>

// A fresh home folder for one test: Documents, application data and temp all live in a
// temporary directory, so no test ever touches a real archive.
class TestHome
{
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    QString path() const { return _dir.path(); }
    QString documents() const;
    QString archiveRoot() const;
    // Where the data folder lands with the application's names.
    QString dataFolder() const;

private:
    QTemporaryDir _dir;
    QByteArray _oldHome;
    QByteArray _oldTmp;
};

namespace detail {
template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error,
    bool &done, QEventLoop &loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            result = co_await std::move(task);
        }
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> driveVoid(
    QCoro::Task<> task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

void runLoop(QEventLoop &loop, const bool &done);
} // namespace detail

// Runs the task to its end in a nested event loop and gives its result, or throws its error.
// Fails the test (by throwing) if it does not finish within 60 s.
template<typename T> T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto driver = detail::driveVoid(std::move(task), error, done, loop);
        detail::runLoop(loop, done);
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto driver = detail::drive<T>(std::move(task), result, error, done, loop);
        detail::runLoop(loop, done);
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

template<typename T> QCoro::Task<T> asTask(QFuture<T> future)
{
    if constexpr (std::is_void_v<T>) {
        co_await future;
    } else {
        co_return co_await future;
    }
}

template<typename T> T await(QFuture<T> future)
{
    return await(asTask(std::move(future)));
}

// The text of the AppError that `f` throws, or an empty text when it throws nothing.
template<typename F> QString errorText(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Table-driven tests pass optional texts (a stored value, or nothing) as data.
Q_DECLARE_METATYPE(std::optional<QString>)
