#pragma once
// What a package must show before it is unpacked: the vendor's signing key and download hosts,
// fixed when the program is built, and what the update information says of this one package.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class QJsonObject;
class QUrl;
struct StepFailure;

struct PackageTrust {
    QByteArray publicKey; // the vendor's Ed25519 key, 32 bytes; empty: no signature is asked for
    QStringList hosts;    // lower case; ".example.com" admits the domain and its subdomains;
                          // empty: any host
    static PackageTrust fromBuildSettings();
};

// What the update information claims of the package; each member empty or -1 when not claimed.
struct PackageClaims {
    QByteArray sha256;   // the SHA-256 of its bytes, 32 bytes
    qint64 size = -1;    // its size in bytes
    qint64 release = -1; // the release number of the statement that made the claims
    // For a differential update, from the statement when it names them (32 bytes each): the
    // SHA-256 of the package's central directory and of its per-entry table.
    QByteArray directorySha256;
    QByteArray entryTableSha256;
};

// What the installed client's record says, and the time, for judging a release statement.
struct ReleaseFloor {
    qint64 installedRelease = 0; // the release installed last on this machine; 0: none recorded
    QDateTime now;               // UTC
};

// True when the address's host is one that the list admits; any host when the list is empty.
bool hostAllowed(const QUrl &url, const QStringList &hosts);

// True when the package may come from the address: over HTTPS, from a host that the list admits.
// refusal, when given, receives the failure detail of an address that is refused.
bool isPackageAddressAllowed(const QUrl &url, const QStringList &hosts, QString *refusal = nullptr);

// Reads what the update information claims of the package; false, with *failure filled, when
// the claims are not fit for use.
// - A release statement ("release", "releaseSignature") is required with a key: its signature must
//   hold for the key, it must not have expired, and its release must not be lower than the
//   installed one. Without a key its signature is not looked at; the rest is held to all the same.
// - Without a statement and without a key: a zipSha256 that is there (null and "" are not) must be
//   64 hexadecimal characters; zipSignature is not looked at.
bool readPackageClaims(const QJsonObject &reply, const PackageTrust &trust,
                       const ReleaseFloor &floor, PackageClaims *claims, StepFailure *failure);

enum class PackageVerdict { Genuine, WrongSize, Damaged };

// Holds the downloaded bytes' size and SHA-256 against the claims.
PackageVerdict judgePackage(const PackageClaims &claims, qint64 receivedSize,
                            const QByteArray &receivedSha256);
