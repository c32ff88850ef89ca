#include "archive/zip_reader.h"

const char *archiveResultName(uint32_t code)
{
    switch (code) {
    case ARC_OK:
        return "ARC_OK";
    case ARC_OPEN_FAILED:
        return "ARC_OPEN_FAILED";
    case ARC_WRITE_FAILED:
        return "ARC_WRITE_FAILED";
    case ARC_BAD_ENTRY:
        return "ARC_BAD_ENTRY";
    case ARC_READ_FAILED:
        return "ARC_READ_FAILED";
    case ARC_BAD_PASSWORD:
        return "ARC_BAD_PASSWORD";
    case ARC_BAD_ARGUMENT:
        return "ARC_BAD_ARGUMENT";
    case ARC_DECODE_FAILED:
        return "ARC_DECODE_FAILED";
    }
    return "ARC_UNKNOWN";
}
