/*
 * Hands the address to Qt, which tolerates small mistakes in it.
 */
#include "platform/desktop_launch.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool openWebPage(const QString &address)
{
    return QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

} // namespace platform
