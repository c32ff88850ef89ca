#include "platform/process.h"
#include "platform/system.h"

namespace platform {

QString expandEnvironmentStrings(const QString &text)
{
    return QString::fromStdU16String(expandEnvironmentStrings(text.toStdU16String()));
}

} // namespace platform
