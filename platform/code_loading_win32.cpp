#include "platform/code_loading.h"

#include <QtGlobal>

#include <windows.h>

#include <openssl/crypto.h>

// Qt for the Windows program is built without loading libraries at run time: its plugins are
// linked in, and no plugin folder, qt.conf, environment variable or command-line option can add
// one.
#if QT_CONFIG(library)
#error "the Windows program needs a Qt built with -no-feature-library (scripts/build-windows-deps)"
#endif

namespace platform {

void restrictCodeLoading()
{
    // The libraries that the program file imports directly are loaded before main runs; the
    // Windows build links the ones that are not among the system's known DLLs for loading on first
    // use, so that they too come from System32 after this call.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Marks the configuration as read: later initialisation by Qt's TLS backend reads none.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}

} // namespace platform
