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
    // With a signing key, on the update information:
    BadDigest,    // zipSha256 of other bytes than the package's, signed as it stands (bad-digest)
    BadSignature, // the package's zipSha256 with a spoilt signature            (bad-signature)
    Unsigned,     // zipSha256 without zipSignature                             (unsigned)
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
    // On the package, for differential updates:
    NoRanges,             // every request gets the whole package, 200, no Accept-Ranges (no-ranges)
    RangeAs200AfterFirst, // the first range request gets its 206, every later one the whole
                          // package with 200                          (range-200-after-first)
    ReplacedAfterFirst,   // every answer after the first serves the settings' replacement
                          // package under the same name, with its own validators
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
