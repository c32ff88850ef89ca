/*
 * Turns the command line's words for routes and faults into enum values. The combined parser
 * splits a text such as package:cut-once at its colon and hands each half to the parser for its
 * kind. Failure is reported by returning false alone, and the two single-name parsers then leave
 * their output untouched.
 */
#include "tools/vendor-stub/stub_faults.h"

#include <QStringList>

namespace {

struct FaultName {
    const char *name;
    StubFault fault;
};

// parseStubFault searches this table from the top, so a name must occur only once, and a fault
// without a row cannot be asked for by name.
const FaultName kFaultNames[] = {
    {"none", StubFault::None},
    {"404", StubFault::NotFound},
    {"500", StubFault::ServerError},
    {"html", StubFault::HtmlPage},
    {"redirect", StubFault::Redirect},
    {"redirect-insecure", StubFault::InsecureRedirect},
    {"redirect-dangling", StubFault::DanglingRedirect},
    {"304", StubFault::NotModified},
    {"hang", StubFault::NeverAnswer},
    {"reset", StubFault::ResetMidBody},
    {"short", StubFault::ShortBody},
    {"trickle", StubFault::Trickle},
    {"bad-digest", StubFault::BadDigest},
    {"bad-signature", StubFault::BadSignature},
    {"unsigned", StubFault::Unsigned},
    {"expired", StubFault::Expired},
    {"redirect-other-host", StubFault::RedirectOtherHost},
    {"cut-once", StubFault::CutOnce},
    {"cut-always", StubFault::CutEveryTime},
    {"stall-once", StubFault::StallOnce},
    {"ignore-range", StubFault::IgnoreRange},
    {"wrong-range-start", StubFault::WrongRangeStart},
    {"swap-on-resume", StubFault::SwappedOnResume},
    {"swap-keeping-etag", StubFault::SwappedKeepingValidators},
    {"no-ranges", StubFault::NoRanges},
    {"range-200-after-first", StubFault::RangeAs200AfterFirst},
    {"replaced-after-first", StubFault::ReplacedAfterFirst},
    {"damage-span", StubFault::DamageSpan},
};

} // namespace

bool parseStubRoute(const QString &name, StubRoute *route)
{
    if (name == QLatin1String("update"))
        *route = StubRoute::UpdateInfo;
    else if (name == QLatin1String("package"))
        *route = StubRoute::Package;
    else if (name == QLatin1String("event"))
        *route = StubRoute::InstallEvent;
    else
        return false;
    return true;
}

bool parseStubFault(const QString &name, StubFault *fault)
{
    for (const FaultName &entry : kFaultNames) {
        if (name == QLatin1String(entry.name)) {
            *fault = entry.fault;
            return true;
        }
    }
    return false;
}

bool parseStubRouteFault(const QString &text, StubRoute *route, StubFault *fault)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    // The size test comes first because parts[1] does not exist without a colon; a second colon
    // makes three parts and is refused too. With package:bogus the route is already written when
    // the fault fails, so the outputs count only on true.
    return parts.size() == 2 && parseStubRoute(parts[0], route) && parseStubFault(parts[1], fault);
}
