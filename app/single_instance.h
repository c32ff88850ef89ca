#pragma once
// One installer per machine: a system semaphore serialises the check, a one-byte shared-memory
// segment marks the running installer for as long as its process lives.

#include <QString>

class QObject;

inline const QString kSingletonLockKey = QStringLiteral("com.nimbral.pc.singleton.lock");
inline const QString kSingletonMarkerKey = QStringLiteral("com.nimbral.pc.singleton");

// True when this process now holds the marker. The marker belongs to owner and is released with it.
// Any failure to create the marker counts as another installer running.
bool claimSingleInstance(QObject *owner, const QString &lockKey = kSingletonLockKey,
                         const QString &markerKey = kSingletonMarkerKey);
