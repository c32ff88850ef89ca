#include "app/single_instance.h"

#include <QSharedMemory>
#include <QSystemSemaphore>

bool claimSingleInstance(QObject *owner, const QString &lockKey, const QString &markerKey)
{
    QSystemSemaphore lock(lockKey, 1, QSystemSemaphore::Open);
    lock.acquire();

    auto *marker = new QSharedMemory(markerKey, owner);
    // A System V segment outlives a holder that was killed. Detaching after an attach removes the
    // segment once nobody else is attached, so a dead holder's marker goes away while a live
    // holder's stays. Under the lock, no other starter can slip in between.
    if (marker->attach())
        marker->detach();
    const bool claimed = marker->create(1, QSharedMemory::ReadWrite);

    lock.release();
    return claimed;
}
