/*
 * Passes the owner and both keys straight to the platform's running marker.
 */
#include "app/single_instance.h"

#include "platform/running_marker.h"

bool claimSingleInstance(QObject *owner, const QString &lockKey, const QString &markerKey)
{
    return platform::claimRunningMarker(owner, lockKey, markerKey);
}
