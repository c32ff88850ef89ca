#pragma once
// What an entry's central record says about the file it becomes: Windows attribute bits and, for
// entries made on Unix, the permission bits.

#include <cstdint>

namespace archive {

// Windows attribute bits (read-only, hidden, system, directory, archive) from the version-made-by
// field and the external attributes; no other bit is ever set.
uint32_t attributesFromExternal(uint16_t versionMadeBy, uint32_t externalAttributes);

// The permission bits (masked to 0777: never setuid, setgid or sticky) of a regular file from a
// Unix-style host, or 0 for "the default" (DOS-style hosts, links, devices, no mode stored).
uint32_t posixModeFromExternal(uint16_t versionMadeBy, uint32_t externalAttributes);

} // namespace archive
