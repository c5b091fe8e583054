#include "instance_lock.h"

#include <QDir>
#include <QLockFile>

using namespace Qt::StringLiterals;

InstanceLock::InstanceLock(const QString &dataFolder)
{
    QDir().mkpath(dataFolder);
    _lock = std::make_unique<QLockFile>(QDir(dataFolder).filePath(fileName()));
    // Held for the whole run: never considered stale while its process lives.
    _lock->setStaleLockTime(0);
    _acquired = _lock->tryLock(0);
}

InstanceLock::~InstanceLock()
{
    if (_acquired) _lock->unlock();
}

QString InstanceLock::heldMessage()
{
    return u"برنامج مِزفر يعمل الآن على هذه البيانات، ولا يعمل عليها إلا برنامج واحد في كل مرة. "
           "أغلقه أولاً ثم أعد المحاولة."_s;
}
