#include "server_connection.h"

#include "server_objects.h"
#include "server_roles.h"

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

namespace {

// A value of libpq's connection string. Qt's driver turns every ';' of the options into a
// space, so a path with one cannot be given at all.
QString conninfoValue(const QString &value)
{
    return u"'"_s + QString(value).replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"\\'"_s) + u"'"_s;
}

// How the server's certificate is checked: by the office's authority, which must also have
// issued it for the very name the PC connects to; or against the one certificate accepted,
// which then is its own authority (the name in it does not matter: only that server holds its
// key). Either way the password is proved only by SCRAM bound to the TLS channel: a request
// for it in clear or as md5 is never answered, whoever makes it.
QString trustOptions(const ServerAddress &address)
{
    const QString server = address.host.trimmed();
    QString mode;
    QString root;
    if (!address.caFile.isEmpty()) {
        mode = u"verify-full"_s;
        root = address.caFile;
    } else if (!address.acceptedCertificate.isEmpty()) {
        mode = u"verify-ca"_s;
        root = address.acceptedCertificate;
    } else {
        throw AppError::of(AppError::Kind::Refused,
            u"لم تُعتمد هوية الخادم %1 بعد: اختر ملف شهادة جهة الشهادات للمكتب، أو اقبل شهادة "
            "الخادم بعد مطابقة بصمتها (صفحة «قاعدة البيانات» أو mizfar --connect-server)."_s.arg(
                server),
            address.name() + u": no certificate authority and no accepted certificate"_s);
    }
    if (root.contains(u';'))
        throw AppError::of(AppError::Kind::Refused,
            u"مسار ملف الشهادة فيه فاصلة منقوطة (;) لا تقبلها مكتبة الاتصال؛ ضع الملف في مجلد "
            "آخر."_s,
            root);
    return u"sslmode=%1;sslrootcert=%2;channel_binding=require;gssencmode=disable;"_s.arg(
        mode, conninfoValue(root));
}

} // namespace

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
    QString trust;
    try {
        trust = trustOptions(address);
    } catch (...) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw;
    }
    db.setHostName(address.host.trimmed());
    db.setPort(address.port);
    db.setDatabaseName(address.database.trimmed());
    db.setUserName(address.user.trimmed());
    db.setPassword(address.password);
    // A server that does not answer is given up after a few seconds; one that went away while
    // connected is found dead by the keep-alives, and a write nobody acknowledges fails after
    // ten seconds instead of the system's quarter of an hour.
    db.setConnectOptions(trust
        + u"connect_timeout=%1;keepalives=1;keepalives_idle=5;"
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
    // Nothing is read or written on a server holding what the program did not make.
    try {
        ServerObjects::check(db);
        if (purpose == u"mizfar"_s) ServerRoles::refuseOwner(db);
    } catch (...) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw;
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
    if (has(u"does not support SSL"_s))
        return AppError::of(AppError::Kind::Refused,
            u"الخادم %1 لا يقدّم اتصالاً مشفّراً (TLS)، ولا يتصل البرنامج بخادم دون تشفير حتى لا "
            "تصل كلمة المرور والسجلات إلى غيره. يفعّل مدير الخادم التشفير فيه (ssl = on)."_s.arg(
                server),
            detail);
    if (has(u"channel binding"_s))
        return AppError::of(AppError::Kind::Refused,
            u"يطلب الخادم %1 كلمة المرور بطريقة غير SCRAM-SHA-256 المربوطة بالاتصال المشفّر "
            "(نصاً ظاهراً أو md5 أو دون كلمة مرور)، فلم يرسلها البرنامج. يضبط مدير الخادم "
            "scram-sha-256 في pg_hba.conf ويعيد تعيين كلمة المرور بها."_s.arg(server),
            detail);
    if (has(u"does not match host name"_s))
        return AppError::of(AppError::Kind::Refused,
            u"شهادة الخادم صادرة لاسم غير %1؛ اتصل بالخادم بالاسم الذي في شهادته، أو يصدر مدير "
            "الخادم شهادة بهذا الاسم."_s.arg(server),
            detail);
    if (has(u"root certificate file"_s))
        return AppError::of(AppError::Kind::Refused,
            u"تعذرت قراءة ملف شهادة الخادم أو جهة الشهادات (%1)؛ اختره من جديد."_s.arg(
                address.caFile.isEmpty() ? address.acceptedCertificate : address.caFile),
            detail);
    if (has(u"certificate verify failed"_s))
        return AppError::of(AppError::Kind::Refused,
            !address.caFile.isEmpty()
                ? u"شهادة الخادم %1 ليست صادرة عن جهة الشهادات للمكتب (%2)، فلا يُعرف أنه خادم "
                  "المكتب؛ لم يُرسل إليه شيء."_s.arg(server, address.caFile)
                : u"تغيّرت هوية الخادم %1: شهادته ليست الشهادة التي قُبلت له، فقد يكون جهاز آخر "
                  "يجيب على عنوانه؛ لم تُرسل إليه كلمة المرور. إن جدّد مدير الخادم شهادته، "
                  "فاقبل الجديدة بعد مطابقة بصمتها."_s.arg(server),
            detail);
    // The program's own logins, kept on the users page from any PC.
    const QString user = address.user.trimmed();
    const bool clerk = user.contains(u"_mizfar_user_"_s);
    if (has(u"not permitted to log in"_s))
        return AppError::of(AppError::Kind::Refused,
            u"حساب الدخول %1 موقوف على الخادم %2: أوقفه مدير النظام في صفحة المستخدمين، فلا "
            "يتصل به هذا الجهاز. إن كان الإيقاف خطأً فليُعِد مدير النظام تفعيله."_s.arg(user, server),
            detail);
    if (clerk && has(u"password authentication failed"_s))
        return AppError::of(AppError::Kind::Refused,
            u"رفض الخادم %1 كلمة المرور المحفوظة على هذا الجهاز لحساب الدخول %2، ولعلها غُيّرت "
            "من جهاز آخر في صفحة المستخدمين. تُحفظ الكلمة الجديدة على هذا الجهاز في صفحة قاعدة "
            "البيانات أو بالأمر mizfar --connect-server."_s.arg(server, user),
            detail);
    if (has(u"permission denied for database"_s))
        return AppError::of(AppError::Kind::Refused,
            u"لا يأذن الخادم %1 لحساب الدخول %2 بقاعدة البيانات %3: ليس له فيها دور (لعل مدير "
            "النظام أوقفه)."_s.arg(server, user, address.database.trimmed()),
            detail);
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
