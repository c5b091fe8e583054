#include "app_error.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QStorageInfo>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Below this, a volume counts as full: a write that failed there ran out of space.
constexpr qint64 nearlyFull = 256 * 1024;

AppError::Kind kindOfSystemError(int error)
{
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return AppError::Kind::DiskFull;
    case EROFS:
    case EACCES:
    case EPERM:
        return AppError::Kind::ReadOnly;
    case ENOENT:
        return AppError::Kind::NotFound;
    default:
        return AppError::Kind::Other;
    }
}

// The volume of the path, or of its nearest folder that exists.
QStorageInfo volumeOf(const QString &path)
{
    QFileInfo info(path);
    while (!info.exists() && !info.isRoot() && !info.filePath().isEmpty()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath()) break;
        info = QFileInfo(parent);
    }
    return QStorageInfo(info.absoluteFilePath());
}

} // namespace

AppError::AppError(Kind kind, QString text, QString detail)
    : _kind(kind)
    , _text(std::move(text))
    , _detail(std::move(detail))
    , _utf8(_text.toUtf8())
{ }

AppError AppError::exception(const QString &message)
{
    return AppError(Kind::Other, u"Exception: "_s + message);
}

AppError AppError::badState(const QString &message)
{
    return AppError(Kind::Other, u"Bad state: "_s + message);
}

namespace {

// PostgreSQL's SQLSTATE: its class (the first two characters) says most of it.
AppError::Kind kindOfServerState(const QString &state)
{
    if (state == u"23505"_s) return AppError::Kind::Duplicate;
    if (state == u"23502"_s) return AppError::Kind::MissingValue;
    if (state == u"40001"_s || state == u"40P01"_s || state == u"55P03"_s || state == u"57014"_s)
        return AppError::Kind::Busy;
    if (state == u"53100"_s) return AppError::Kind::DiskFull;
    if (state == u"25006"_s) return AppError::Kind::ReadOnly;
    if (state == u"XX001"_s || state == u"XX002"_s) return AppError::Kind::Damaged;
    if (state.startsWith(u"08"_s) || state == u"57P01"_s || state == u"57P02"_s
        || state == u"57P03"_s)
        return AppError::Kind::ConnectionLost;
    // A foreign key, a check, a trigger's refusal, a right the account lacks.
    if (state.startsWith(u"23"_s) || state == u"P0001"_s || state.startsWith(u"42501"_s)
        || state.startsWith(u"28"_s))
        return AppError::Kind::Refused;
    return AppError::Kind::Other;
}

} // namespace

AppError AppError::sql(const QSqlError &error, Engine engine)
{
    if (engine == Engine::Server) {
        QString text = error.databaseText().trimmed();
        if (text.isEmpty()) text = error.driverText().trimmed();
        if (text.isEmpty()) text = u"unknown server error"_s;
        const QString state = error.nativeErrorCode().trimmed();
        // No state at all: the connection itself failed; whoever runs the statement checks
        // whether it is still there.
        const Kind kind = kindOfServerState(state);
        qWarning().noquote() << "server error" << state << text;
        AppError out = kind == Kind::Other
            ? AppError(kind, u"تعذر تنفيذ العملية على خادم المكتب"_s, text)
            : AppError(kind, reason(kind), text);
        out._state = state;
        return out;
    }
    // SQLite's own message ("UNIQUE constraint failed: users.username") says what happened, in
    // English: it goes to the log, and the clerk reads the plain reason of its kind.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) text = error.driverText().trimmed();
    if (text.isEmpty()) text = u"unknown database error"_s;
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    Kind kind = Kind::Other;
    if (numeric) {
        // The extended code first (a constraint's kind), then the primary one in its low byte.
        switch (code) {
        case 1555: // SQLITE_CONSTRAINT_PRIMARYKEY
        case 2067: // SQLITE_CONSTRAINT_UNIQUE
            kind = Kind::Duplicate;
            break;
        case 1299: // SQLITE_CONSTRAINT_NOTNULL
            kind = Kind::MissingValue;
            break;
        default:
            switch (code & 0xFF) {
            case 5: // SQLITE_BUSY
            case 6: // SQLITE_LOCKED
                kind = Kind::Busy;
                break;
            case 8: // SQLITE_READONLY
                kind = Kind::ReadOnly;
                break;
            case 11: // SQLITE_CORRUPT
            case 26: // SQLITE_NOTADB
                kind = Kind::Damaged;
                break;
            case 13: // SQLITE_FULL
                kind = Kind::DiskFull;
                break;
            case 19: // SQLITE_CONSTRAINT: a foreign key, a check, a trigger's refusal
                kind = Kind::Refused;
                break;
            default:
                break;
            }
        }
    }
    // Logged once here, wherever the error is then shown or handled.
    qWarning().noquote() << "database error" << error.nativeErrorCode() << text;
    if (kind == Kind::Other)
        return AppError(kind, u"تعذر تنفيذ العملية على قاعدة البيانات"_s, text);
    return AppError(kind, reason(kind), text);
}

AppError AppError::raw(const QString &text)
{
    return AppError(Kind::Other, text);
}

AppError AppError::of(Kind kind, const QString &text, const QString &detail)
{
    return AppError(kind, text, detail);
}

AppError AppError::file(const QString &path, const QString &systemText, int systemError)
{
    Kind kind = kindOfSystemError(systemError);
    if (kind == Kind::Other) {
        // The system's number is not known here (Qt kept only its text, or Windows gave its
        // own): the volume itself tells a full or read-only disk.
        const QStorageInfo volume = volumeOf(path);
        if (volume.isValid() && volume.isReady()) {
            if (volume.isReadOnly())
                kind = Kind::ReadOnly;
            else if (volume.bytesAvailable() >= 0 && volume.bytesAvailable() < nearlyFull)
                kind = Kind::DiskFull;
        }
    }
    const QString detail = QDir::toNativeSeparators(path) + u": "_s + systemText;
    if (kind == Kind::Other) return AppError(kind, detail, detail);
    return AppError(kind, reason(kind), detail);
}

QString AppError::reason(Kind kind)
{
    switch (kind) {
    case Kind::Other:
        return {};
    case Kind::Duplicate:
        return u"القيمة مستخدمة في سجل آخر"_s;
    case Kind::MissingValue:
        return u"قيمة مطلوبة غير مُدخلة"_s;
    case Kind::Busy:
        return u"قاعدة البيانات مشغولة ببرنامج آخر؛ أعد المحاولة بعد قليل"_s;
    case Kind::DiskFull:
        return u"القرص ممتلئ؛ أفرغ مساحة عليه ثم أعد المحاولة"_s;
    case Kind::ReadOnly:
        return u"لا يمكن الكتابة في هذا المكان (القرص للقراءة فقط أو لا توجد صلاحية الكتابة)"_s;
    case Kind::Damaged:
        return u"قاعدة البيانات تالفة"_s;
    case Kind::NewerVersion:
        return u"البيانات من إصدار أحدث من البرنامج"_s;
    case Kind::NotFound:
        return u"الملف غير موجود"_s;
    case Kind::Refused:
        return u"العملية غير مسموح بها"_s;
    case Kind::ConnectionLost:
        return u"انقطع الاتصال بخادم المكتب؛ سيعيد البرنامج المحاولة"_s;
    case Kind::Conflict:
        return u"عدّل مستخدم آخر هذا السجل أثناء تحريرك؛ أعد فتحه لترى التعديل"_s;
    }
    return {};
}
