#include "platform/running_marker.h"

#include <QSharedMemory>
#include <QSystemSemaphore>

namespace platform {

bool claimRunningMarker(QObject *owner, const QString &lockKey, const QString &markerKey)
{
    QSystemSemaphore lock(lockKey, 1, QSystemSemaphore::Open);
    lock.acquire();
    // The segment lives as long as a handle to it is open: it goes with owner, or with the process.
    auto *marker = new QSharedMemory(markerKey, owner);
    const bool claimed = marker->create(1, QSharedMemory::ReadWrite);
    lock.release();
    return claimed;
}

} // namespace platform
