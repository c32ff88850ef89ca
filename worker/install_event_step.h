#pragma once
// The install's last step: an identifier for this install, stored in the install folder and sent
// to the vendor's event endpoint.

#include <QString>
#include <QUrl>

#include "worker/install_step.h"

// Stores a fresh identifier as "data/info.txt" in installPath and sends the install event with it,
// waiting for the answer until the settings' event deadline at most. Nothing here fails the
// install: without a "data" folder no identifier is stored and no event is sent, and whatever the
// endpoint answers is taken.
void sendInstallEvent(const QString &installPath, const QUrl &endpoint,
                      const InstallSettings &settings);
