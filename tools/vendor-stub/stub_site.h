#pragma once

#include <QByteArray>
#include <QString>

#include "tools/vendor-stub/stub_faults.h"

// What the stand-in serves; a copy is taken for every request, so changes apply to the next one.
struct StubSettings {
    QString packageFolder;         // the files served under "/packages/"
    QString packageName;           // the package that the update information points to
    QString zipUrl;                // when set, the update information's zipUrl verbatim
    QByteArray updateBody;         // when set, the whole update-information body verbatim
    bool chunked = false;          // bodies without Content-Length, in chunked transfer coding
    int trickleIntervalMs = 200;   // pause between the pieces of a trickled body
    QString eventLogFile;          // when set, every event body is appended to it as one line
    QByteArray signingKeyPem;      // when set, the update information carries the package's
                                   // release statement signed with this Ed25519 key
    qint64 releaseNumber = 1;      // the release number of that statement
    bool entryTableAsFile = false; // its entry table as a file beside the package, not inline
    QString swapPackageName;       // the file that the swap faults serve after the cut, and
                                   // replaced-after-first after the first answer
    qint64 cutAfterBytes = 0;      // where the cut and stall faults end a package answer's body;
                                   // 0: half-way
    bool sendEtag = true;          // package answers carry an ETag
    bool sendLastModified = true;  // package answers carry Last-Modified
    StubFault faults[kStubRouteCount] = {StubFault::None, StubFault::None, StubFault::None};

    StubFault faultOn(StubRoute route) const { return faults[static_cast<int>(route)]; }
    void setFault(StubRoute route, StubFault fault) { faults[static_cast<int>(route)] = fault; }
};

// The range headers of one package request, empty when it had none.
struct StubPackageRequest {
    QByteArray range;
    QByteArray ifRange;
};

// What one connection needs of the stand-in that accepted it: the settings for its request, where
// the stand-in is reached, and a record of what it was asked. Called on the serving thread.
class StubSite {
public:
    virtual StubSettings settings() const = 0;
    // "https://127.0.0.1:PORT"
    virtual QString origin() const = 0;
    virtual quint16 port() const = 0;
    // origin() + "/packages/" + name
    virtual QString packageUrl(const QString &name) const = 0;
    virtual void recordRequest(const QString &requestLine) = 0;
    virtual void recordEvent(const QByteArray &body) = 0;
    // Records a package request; the number of package requests before it since the package's
    // fault was last set.
    virtual int recordPackageRequest(const StubPackageRequest &request) = 0;

protected:
    ~StubSite() = default;
};
