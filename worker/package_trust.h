#pragma once
// What a package must show before it is unpacked: the vendor's signing key and download hosts,
// fixed when the program is built, and what the update information says of this one package.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QJsonObject;
class QUrl;

struct PackageTrust {
    QByteArray publicKey; // the vendor's Ed25519 key, 32 bytes; empty: no signature is asked for
    QStringList hosts;    // lower case; ".example.com" admits the domain and its subdomains;
                          // empty: any host
    static PackageTrust fromBuildSettings();
};

// What the update information claims of the package: the SHA-256 of its bytes (32 bytes) and the
// vendor's signature over that digest (64 bytes); each empty when not claimed or not needed.
struct PackageClaims {
    QByteArray sha256;
    QByteArray signature;
};

// True when the address's host is one that the list admits; any host when the list is empty.
bool hostAllowed(const QUrl &url, const QStringList &hosts);

// Reads zipSha256 and zipSignature from the update information. Empty when they are fit for use,
// else the detail for the failure report: with a key both must be there and well-formed; without
// one, a zipSha256 that is there must be well-formed and zipSignature is not looked at.
QString readPackageClaims(const QJsonObject &reply, const PackageTrust &trust,
                          PackageClaims *claims);

enum class PackageVerdict { Genuine, Damaged, NotSignedByVendor };

// Holds the downloaded bytes' SHA-256 against the claims and the claimed digest's signature
// against the key.
PackageVerdict judgePackage(const PackageClaims &claims, const PackageTrust &trust,
                            const QByteArray &receivedSha256);
