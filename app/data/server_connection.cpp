#include "server_connection.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

bool ServerAddress::isComplete() const
{
    return !host.trimmed().isEmpty() && !database.trimmed().isEmpty() && !user.trimmed().isEmpty()
        && port > 0 && port < 65536;
}

QString ServerAddress::name() const
{
    return u"%1@%2:%3/%4"_s.arg(user, host).arg(port).arg(database);
}

namespace ServerConnection {

QSqlDatabase open(const ServerAddress &address, const QString &name, const QString &purpose)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
    if (!db.isValid()) {
        QSqlDatabase::removeDatabase(name);
        throw AppError::of(AppError::Kind::Other,
            u"برنامج الاتصال بخادم PostgreSQL غير مثبت مع البرنامج"_s,
            u"the QPSQL driver is not available"_s);
    }
    db.setHostName(address.host.trimmed());
    db.setPort(address.port);
    db.setDatabaseName(address.database.trimmed());
    db.setUserName(address.user.trimmed());
    db.setPassword(address.password);
    // A server that does not answer is given up after a few seconds; one that went away while
    // connected is found dead by the keep-alives, and a write nobody acknowledges fails after
    // ten seconds instead of the system's quarter of an hour.
    db.setConnectOptions(u"connect_timeout=%1;keepalives=1;keepalives_idle=5;"
                         "keepalives_interval=2;keepalives_count=3;tcp_user_timeout=10000;"
                         "application_name=%2"_s.arg(connectSeconds)
                             .arg(purpose));
    if (!db.open()) {
        const AppError error = refusal(db.lastError(), address);
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw error;
    }
    QSqlQuery q(db);
    // No statement waits for ever on a lock another PC holds, and a PC that stops in the
    // middle of a change does not keep its rows locked.
    // The clerks' statements are short and many PCs share the server: helpers started for one
    // of them cost it more time than they save, and take the server's cores from the others.
    for (const QString &setting : {u"SET statement_timeout = '60s'"_s,
             u"SET lock_timeout = '15s'"_s, u"SET idle_in_transaction_session_timeout = '120s'"_s,
             u"SET client_min_messages = 'warning'"_s,
             u"SET max_parallel_workers_per_gather = 0"_s}) {
        if (!q.exec(setting)) {
            const AppError error = AppError::sql(q.lastError(), Engine::Server);
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw error;
        }
    }
    return db;
}

void close(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid()) db.close();
    }
    if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
}

AppError refusal(const QSqlError &error, const ServerAddress &address)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) text = error.driverText().trimmed();
    // The server's or the library's English words are for the log; the password never is.
    const QString detail = address.name() + u": "_s + text;
    qWarning().noquote() << "cannot connect to the server" << detail;
    const auto has
        = [&text](const QString &words) { return text.contains(words, Qt::CaseInsensitive); };
    const QString server = address.host.trimmed();
    if (has(u"password authentication failed"_s) || has(u"role \""_s)
        || has(u"authentication failed"_s))
        return AppError::of(AppError::Kind::Refused,
            u"رفض الخادم %1 اسم المستخدم أو كلمة المرور"_s.arg(server), detail);
    if (has(u"no password supplied"_s))
        return AppError::of(
            AppError::Kind::Refused, u"يطلب الخادم %1 كلمة مرور"_s.arg(server), detail);
    if (has(u"database \""_s) && has(u"does not exist"_s))
        return AppError::of(AppError::Kind::Refused,
            u"لا توجد على الخادم %1 قاعدة بيانات باسم %2"_s.arg(server, address.database.trimmed()),
            detail);
    if (has(u"pg_hba.conf"_s))
        return AppError::of(AppError::Kind::Refused,
            u"الخادم %1 لا يقبل الاتصال من هذا الجهاز بهذا المستخدم؛ يضيفه مدير الخادم في "
            "pg_hba.conf"_s.arg(server),
            detail);
    if (has(u"too many clients"_s))
        return AppError::of(AppError::Kind::Busy,
            u"الخادم %1 مشغول بعدد كبير من الاتصالات؛ أعد المحاولة بعد قليل"_s.arg(server), detail);
    return AppError::of(AppError::Kind::ConnectionLost,
        u"تعذر الاتصال بخادم المكتب %1: لا يجيب الخادم. تحقق من العنوان والمنفذ ومن أن الخادم "
        "يعمل."_s.arg(server),
        detail);
}

bool alive(QSqlDatabase &db)
{
    if (!db.isOpen()) return false;
    QSqlQuery q(db);
    return q.exec(u"SELECT 1"_s) && q.next();
}

} // namespace ServerConnection
