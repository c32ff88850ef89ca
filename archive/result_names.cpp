/*
 * Turns a result code into its identifier as text by searching a compile-time table from the top.
 */
#include "archive/zip_reader.h"

namespace {

struct NamedResult {
    constexpr NamedResult(uint32_t value, const char *text) : code(value), name(text) {}
    uint32_t code;
    const char *name;
};

// Each name is spelled from its code's own identifier, so the two cannot drift apart.
#define KESTROVA_NAMED_RESULT(code) NamedResult(code, #code)
// A new code needs a row here, or archiveResultName reports it as unknown.
constexpr NamedResult kNamedResults[] = {
    KESTROVA_NAMED_RESULT(ARC_OK),           KESTROVA_NAMED_RESULT(ARC_OPEN_FAILED),
    KESTROVA_NAMED_RESULT(ARC_WRITE_FAILED), KESTROVA_NAMED_RESULT(ARC_BAD_ENTRY),
    KESTROVA_NAMED_RESULT(ARC_READ_FAILED),  KESTROVA_NAMED_RESULT(ARC_BAD_PASSWORD),
    KESTROVA_NAMED_RESULT(ARC_BAD_ARGUMENT), KESTROVA_NAMED_RESULT(ARC_DECODE_FAILED),
};
#undef KESTROVA_NAMED_RESULT

} // namespace

// Never returns null; the text is a string literal, so callers must not free it.
const char *archiveResultName(uint32_t code)
{
    for (const NamedResult &named : kNamedResults)
        if (named.code == code)
            return named.name;
    return "ARC_UNKNOWN";
}
