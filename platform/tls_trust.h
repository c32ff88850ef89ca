#pragma once
// Trust for the HTTPS connections to the vendor.

#include <QString>

namespace platform {

// Adds the certificates of a PEM file to the default TLS configuration, beside the system's CAs.
// Verification stays on. Returns the number of certificates added (0 when the file has none).
int trustExtraCaCertificates(const QString &pemFile);

// Applies the build's extra CA file, if the build names one.
void applyBuildTrust();

} // namespace platform
