/*
 * Takes the two locks of a data folder through one helper, which creates the folder, tries the
 * lock and turns the outcome into a text. An empty text goes with a held lock; any other says why
 * there is none. The constructors keep that text and the lock object as members, so a caller asks
 * acquired() first and refusal() when it is false.
 */
#include "instance_lock.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// The lock, or why there is none: `busy` when another process holds it.
QString take(std::optional<FileLock> &lock, const QString &dataFolder, const QString &name,
    FileLock::Mode mode, const QString &busy)
{
    if (!QDir().mkpath(dataFolder)) {
        // `lock` stays empty on this path, so acquired() and heldElsewhere() both give false.
        const AppError error = AppError::file(dataFolder, u"Cannot create directory"_s);
        return u"تعذر إنشاء مجلد البيانات: "_s
            + (error.kind() == AppError::Kind::Other ? QDir::toNativeSeparators(dataFolder)
                                                     : error.text());
    }
    // Stored in the caller's member before the outcome is known, so heldElsewhere() can still ask
    // a refused lock whether it was busy.
    lock.emplace(QDir(dataFolder).filePath(name), mode);
    if (lock->held()) {
        lock->describeHolder();
        return {};
    }
    if (lock->busy()) return busy;
    return u"تعذر إنشاء ملف القفل: "_s + lock->failure()->text();
}

} // namespace

InstanceLock::InstanceLock(const QString &dataFolder)
{
    _refusal = take(_lock, dataFolder, fileName(), FileLock::Mode::Exclusive, heldMessage());
}

QString InstanceLock::heldMessage()
{
    return u"برنامج مِزفر يعمل الآن على هذه البيانات، ولا يعمل عليها إلا برنامج واحد في كل مرة. "
           "أغلقه أولاً ثم أعد المحاولة."_s;
}

WorkLock::WorkLock(const QString &dataFolder, Work work)
{
    const bool reading = work == Work::Reading;
    _refusal = take(_lock, dataFolder, fileName(),
        reading ? FileLock::Mode::Shared : FileLock::Mode::Exclusive,
        reading ? u"تجري الآن استعادة نسخة احتياطية لهذه البيانات؛ أعد المحاولة بعد انتهائها."_s
                : u"يجري الآن نسخ احتياطي أو فحص لهذه البيانات؛ أعد المحاولة بعد انتهائه."_s);
}
