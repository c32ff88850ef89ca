#pragma once
// Keeps code and settings that the program did not ship out of the elevated process.

namespace platform {

// Windows: libraries are looked up in System32 only, never in the program's folder (usually the
// user's Downloads), the working folder or PATH; the TLS library reads no configuration file, which
// a user could otherwise plant (OPENSSL_CONF, or its compiled-in folder under C:\). Elsewhere
// nothing: the program is not elevated there and its libraries are the system's. Called at the
// top of main, right after the crash filter, before any library is loaded on demand.
void restrictCodeLoading();

} // namespace platform
