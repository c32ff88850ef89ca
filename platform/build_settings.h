#pragma once
// Values fixed when the program is built (cmake/BuildSettings.cmake). Qt-free.

namespace buildsettings {

// Origins of the vendor's endpoints: scheme, host and optional port, no trailing slash.
extern const char kUpdateOrigin[];
extern const char kEventOrigin[];
extern const char kAgreementOrigin[];
// PEM file of CA certificates trusted beside the system's; empty in a release build.
extern const char kExtraCaFile[];
// The vendor's Ed25519 public key that packages must be signed with, its 32 bytes in standard
// base64; empty when packages need no signature.
extern const char kPackageKey[];
// Hosts a package may be downloaded from, lower case and comma-separated; an entry starting with
// "." admits that domain and every subdomain. Empty: any host.
extern const char kPackageHosts[];

} // namespace buildsettings
