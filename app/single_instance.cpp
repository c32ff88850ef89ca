#include "app/single_instance.h"

#include "platform/system.h"

#include <QSharedMemory>
#include <QSystemSemaphore>

bool claimSingleInstance(QObject *owner, const QString &lockKey, const QString &markerKey)
{
    QSystemSemaphore lock(lockKey, 1, QSystemSemaphore::Open);
    lock.acquire();

    auto *marker = new QSharedMemory(markerKey, owner);
    // Under the lock, no other starter can slip in between.
    platform::clearStaleSharedMemory(marker);
    const bool claimed = marker->create(1, QSharedMemory::ReadWrite);

    lock.release();
    return claimed;
}
