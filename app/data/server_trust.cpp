/*
 * Obtains a server's certificate over a raw socket or from a PEM file, and stores an accepted one
 * in the data folder. Both sources pass through one conversion, so their fingerprints share a
 * single spelling and can be compared as text. Fetching goes in strict order: TCP connection,
 * PostgreSQL's plain-text encryption request, its one-byte answer, then the TLS handshake on the
 * same socket. The stored file's name is derived from the fingerprint, so the path can be worked
 * out again from the fingerprint alone.
 */
#include "server_trust.h"

#include "app_error.h"
#include "safe_file.h"
#include "server_connection.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

// Colons go between bytes, not after each: a 32-byte SHA-256 digest gives 64 digits and 31 colons,
// 95 characters in all.
QString grouped(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

AppError unreachable(const QString &host, const QString &detail)
{
    return AppError::of(AppError::Kind::ConnectionLost,
        u"تعذر الاتصال بخادم المكتب %1: لا يجيب الخادم. تحقق من العنوان والمنفذ ومن أن الخادم "
        "يعمل."_s.arg(host),
        detail);
}

ServerTrust::Certificate described(const QSslCertificate &certificate)
{
    ServerTrust::Certificate out;
    out.pem = certificate.toPem();
    out.fingerprint = grouped(certificate.digest(QCryptographicHash::Sha256));
    out.selfSigned = certificate.isSelfSigned();
    return out;
}

} // namespace

namespace ServerTrust {

Certificate fetch(const QString &host, int port)
{
    const QString server = host.trimmed();
    // The limit applies to each wait separately, so a slow server can hold the calling thread for
    // several times this long.
    const int waitMs = ServerConnection::connectSeconds * 1000;
    QSslSocket socket;
    socket.connectToHost(server, quint16(port));
    if (!socket.waitForConnected(waitMs))
        throw unreachable(server, u"%1:%2: %3"_s.arg(server).arg(port).arg(socket.errorString()));
    // PostgreSQL's request for encryption: a length of 8, then 1234 and 5679 in two halves.
    QByteArray request(8, '\0');
    qToBigEndian<quint32>(8, request.data());
    // The two halves make one number: 1234 * 65536 + 5679 = 80877103. Both fields go in network
    // byte order, whatever this machine uses.
    qToBigEndian<quint32>(80877103, request.data() + 4);
    socket.write(request);
    if (!socket.waitForBytesWritten(waitMs) || !socket.waitForReadyRead(waitMs))
        throw unreachable(server, u"no answer to the SSL request: "_s + socket.errorString());
    // The answer is a single unencrypted byte: S to go on with TLS, N to decline. Another byte, or
    // none, means the other end does not speak this protocol.
    char answer = 0;
    if (socket.read(&answer, 1) != 1 || (answer != 'S' && answer != 'N'))
        throw AppError::of(AppError::Kind::Refused,
            u"الجهاز %1 على هذا المنفذ لا يجيب كما يجيب خادم PostgreSQL؛ تحقق من العنوان "
            "والمنفذ."_s.arg(server),
            u"answer to the SSL request: %1"_s.arg(int(quint8(answer))));
    if (answer == 'N')
        throw AppError::of(AppError::Kind::Refused,
            u"الخادم %1 لا يقدّم اتصالاً مشفّراً (TLS)، ولا يتصل البرنامج بخادم دون تشفير حتى لا "
            "تصل كلمة المرور والسجلات إلى غيره. يفعّل مدير الخادم التشفير فيه (ssl = on)."_s.arg(
                server),
            u"the server answered N to the SSL request"_s);
    // Only to read the certificate: nothing is sent over this connection.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    // A self-signed certificate would fail the usual check and end the handshake before it could
    // be shown, hence no verification on this socket.
    socket.startClientEncryption();
    if (!socket.waitForEncrypted(waitMs))
        throw AppError::of(AppError::Kind::Refused,
            u"تعذر بدء الاتصال المشفّر بالخادم %1."_s.arg(server),
            u"TLS handshake: "_s + socket.errorString());
    const QSslCertificate presented = socket.peerCertificate();
    socket.abort();
    if (presented.isNull())
        throw AppError::of(AppError::Kind::Refused,
            u"لم يقدّم الخادم %1 شهادة تُعرف بها هويته."_s.arg(server), u"no peer certificate"_s);
    return described(presented);
}

Certificate read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw AppError::file(path, file.errorString());
    // Text without a PEM certificate gives an empty list rather than an error, so emptiness is
    // tested separately from the failure to open.
    const QList<QSslCertificate> found = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (found.isEmpty())
        throw AppError::of(AppError::Kind::Damaged,
            u"الملف %1 لا يحوي شهادة."_s.arg(QDir::toNativeSeparators(path)), path);
    // In a file holding several certificates, the first one counts and the rest are ignored.
    return described(found.first());
}

QString normalFingerprint(const QString &typed)
{
    QString hex = typed;
    // Spaces, colons and hyphens go first, so "ab:cd", "AB-CD" and "ab cd" all reduce to the same
    // digits; what remains must be exactly 64 hex digits.
    hex.remove(QRegularExpression(u"[\\s:\\-]"_s));
    static const QRegularExpression sha256(u"^[0-9A-Fa-f]{64}$"_s);
    if (!sha256.match(hex).hasMatch()) return {};
    return grouped(QByteArray::fromHex(hex.toLatin1()));
}

QString keptPath(const QString &dataFolder, const QString &fingerprint)
{
    QString name = normalFingerprint(fingerprint).remove(u':').toLower();
    return QDir(dataFolder).filePath(u"server_certificates/%1.pem"_s.arg(name));
}

QString keep(const QString &dataFolder, const Certificate &certificate)
{
    const QString path = keptPath(dataFolder, certificate.fingerprint);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw AppError::file(folder, u"Cannot create directory"_s);
    SafeFile::write(path, certificate.pem);
    return path;
}

} // namespace ServerTrust
