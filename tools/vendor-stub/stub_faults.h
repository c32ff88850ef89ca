#pragma once
// What the stand-in can do wrong on demand, and the names the command line uses for it.

#include <QString>

// The three endpoints of the vendor.
enum class StubRoute {
    UpdateInfo,   // GET "/PC/ai_updateInfo"                 (command line: update)
    Package,      // GET "/packages/<name>"                  (command line: package)
    InstallEvent, // POST "/api/v1/nimbral_pc/openapi/event_invoke" (command line: event)
};
constexpr int kStubRouteCount = 3;

enum class StubFault {
    None,
    NotFound,         // 404 with an HTML page                           (404)
    ServerError,      // 500 with an HTML page                           (500)
    HtmlPage,         // 200 with an HTML page instead of the resource   (html)
    Redirect,         // 302 to the same resource on this server, https  (redirect)
    InsecureRedirect, // 302 to the same resource over plain http        (redirect-insecure)
    DanglingRedirect, // 302 without a Location header                   (redirect-dangling)
    NotModified,      // 304 with an HTML page: a final status outside 2xx  (304)
    NeverAnswer,      // the request is read and nothing is ever sent    (hang)
    ResetMidBody,     // headers and half the body, then the connection is dropped (reset)
    ShortBody,        // half of the announced Content-Length, then a clean close  (short)
    Trickle,          // the body in ten pieces, one per trickle interval          (trickle)
    // With a signing key, on the update information's release statement:
    BadDigest,    // the SHA-256 of other bytes than the package's, signed as it stands (bad-digest)
    BadSignature, // the package's statement with a spoilt signature            (bad-signature)
    Unsigned,     // the statement without releaseSignature                     (unsigned)
    Expired,      // a statement whose validity ended a minute ago              (expired)
    // On the package:
    RedirectOtherHost, // 302 to the same resource under the host name "localhost"
                       // (redirect-other-host)
    // On the package, cut after the settings' cutAfterBytes of the body (half of it when 0):
    CutOnce,      // the first answer's connection is dropped there               (cut-once)
    CutEveryTime, // every answer's connection is dropped there                   (cut-always)
    StallOnce,    // the first answer stops there and the connection stays open   (stall-once)
    IgnoreRange,  // cut once, then every Range request gets the whole package, 200 (ignore-range)
    WrongRangeStart, // cut once, then a Range request gets 206 from half-way to where it asked
                     // (wrong-range-start)
    // Cut once, then the file changes: every later answer is of the settings' swapPackageName,
    // and a Range request gets its rest (206) whatever If-Range names, as from a server that
    // does not check it:
    SwappedOnResume,          // with the new file's validators              (swap-on-resume)
    SwappedKeepingValidators, // with the first file's validators, unchanged (swap-keeping-etag)
    // On the package, for differential updates:
    NoRanges,             // every request gets the whole package, 200, no Accept-Ranges (no-ranges)
    RangeAs200AfterFirst, // the first range request gets its 206, every later one the whole
                          // package with 200                          (range-200-after-first)
    ReplacedAfterFirst,   // every answer after the first is of the settings' swapPackageName,
                          // with its own validators, and If-Range is checked against them
                          // (replaced-after-first)
    DamageSpan,           // the second answer's body has one byte changed in its middle
                          // (damage-span)
};

// "update", "package", "event"; false for anything else.
bool parseStubRoute(const QString &name, StubRoute *route);
// The names in the comments above, "none" included; false for anything else.
bool parseStubFault(const QString &name, StubFault *fault);
// "route:fault", as the command line's --fault takes it.
bool parseStubRouteFault(const QString &text, StubRoute *route, StubFault *fault);
