#pragma once
// Starting things for the signed-in user rather than for the installer. The installer runs with an
// administrator's token; on Windows whatever it starts directly inherits that token. So the client
// ("立即打开", launchProgram in system.h) and the browser (the agreement links) are started by the
// desktop shell of the signed-in user, the way a double-click on the desktop starts them, with the
// user's ordinary rights. Only when no shell answers (no desktop, the shell not running) are they
// started directly, as before.

#include <QString>

namespace platform {

// Opens a web address in the user's browser. Elsewhere than on Windows: Qt's desktop services.
bool openWebPage(const QString &address);

} // namespace platform
