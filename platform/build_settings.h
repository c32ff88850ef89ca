#pragma once
// Values fixed when the program is built (cmake/BuildSettings.cmake). Qt-free.

namespace buildsettings {

// Origins of the vendor's endpoints: scheme, host and optional port, no trailing slash.
extern const char kUpdateOrigin[];
extern const char kEventOrigin[];
extern const char kAgreementOrigin[];
// PEM file of CA certificates trusted beside the system's; empty in a release build.
extern const char kExtraCaFile[];

} // namespace buildsettings
