#pragma once
// One installer per machine: a named lock serialises the check, a named marker shows the running
// installer for as long as its process lives (platform/running_marker.h says how on each system).

#include <QString>

class QObject;

inline const QString kSingletonLockKey = QStringLiteral("com.nimbral.pc.singleton.lock");
inline const QString kSingletonMarkerKey = QStringLiteral("com.nimbral.pc.singleton");

// True when this process now holds the marker. The marker belongs to owner and is released with it.
// Any failure to create the marker counts as another installer running.
bool claimSingleInstance(QObject *owner, const QString &lockKey = kSingletonLockKey,
                         const QString &markerKey = kSingletonMarkerKey);
