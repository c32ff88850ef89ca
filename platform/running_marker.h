#pragma once
// The machine-wide marker of a running installer.

#include <QString>

class QObject;

namespace platform {

// Claims the marker named markerKey, the check serialised between starters by the lock named
// lockKey. True when this process now holds the marker; it holds it until owner is destroyed or
// the process ends, however it ends. Any failure counts as another holder.
// Windows: a named semaphore and a one-byte file mapping, under the names Qt's QSystemSemaphore and
// QSharedMemory give them; the semaphore is waited for a few seconds at most. Elsewhere a locked
// plain file in the temporary folder stands in for both: like a Windows kernel object, and unlike
// a System V semaphore or segment, it never outlives its holder and is never left half made.
// Whatever another program has put under these names, the call returns without hanging.
bool claimRunningMarker(QObject *owner, const QString &lockKey, const QString &markerKey);

} // namespace platform
