#pragma once
// Named points of an update where a test build may stop the process at once, as a kill or a power
// cut would, to check what the next start makes of the install folder. The release program links
// a version that does nothing.

// The count-th time the process passes name (from 1).
void killPoint(const char *name);
