// The credential store of the operating system through QtKeychain: the Windows Credential
// Manager, or the Secret Service (GNOME Keyring, KWallet) over the session's D-Bus on Linux.
#include "data/app_error.h"
#include "platform.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDebug>
#include <memory>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

// The plain Arabic reason of a failed job; the library's own words go to the log.
AppError failure(const QKeychain::Job &job, const QString &doing)
{
    qWarning().noquote() << "credential store:" << doing << job.errorString();
    QString why;
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        why = u"لا يوجد على هذا الجهاز مخزن لكلمات المرور"_s;
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        why = u"رفض النظام الوصول إلى مخزن كلمات المرور"_s;
        break;
    default:
        why = u"مخزن كلمات المرور لدى النظام لا يجيب"_s;
        break;
    }
    return AppError::of(
        AppError::Kind::Refused, u"تعذر %1: %2"_s.arg(doing, why), job.errorString());
}

template<typename J> QCoro::Task<> finish(J &job)
{
    job.setAutoDelete(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

class KeychainCredentials : public CredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        QKeychain::ReadPasswordJob job(service());
        job.setKey(key);
        co_await finish(job);
        if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
        if (job.error() != QKeychain::NoError)
            throw failure(job, u"قراءة كلمة مرور الخادم من مخزن كلمات المرور"_s);
        co_return job.textData();
    }

    QCoro::Task<> write(QString key, QString secret) override
    {
        QKeychain::WritePasswordJob job(service());
        job.setKey(key);
        job.setTextData(secret);
        co_await finish(job);
        if (job.error() != QKeychain::NoError)
            throw failure(job, u"حفظ كلمة مرور الخادم في مخزن كلمات المرور"_s);
    }

    QCoro::Task<> remove(QString key) override
    {
        QKeychain::DeletePasswordJob job(service());
        job.setKey(key);
        co_await finish(job);
        if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
            throw failure(job, u"حذف كلمة مرور الخادم من مخزن كلمات المرور"_s);
    }

private:
    // One entry per product (the application's name, which the data folder follows too): two
    // installations of other names keep theirs apart.
    static QString service() { return QCoreApplication::applicationName(); }
};

} // namespace

namespace Platform {

std::shared_ptr<CredentialStore> systemCredentialStore()
{
    return std::make_shared<KeychainCredentials>();
}

} // namespace Platform
