// Signed releases: with the vendor's key built in, only a package that the vendor's current,
// unexpired release statement names, and no older release than the one installed, is unpacked;
// with download hosts built in, the package comes from those hosts only. Every refusal is one
// failure report that tells support which of them it was, and nothing lands in the install folder.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <gtest/gtest.h>

#include "signing/ed25519.h"
#include "tests/worker/expected_texts.h"
#include "tests/worker/install_harness.h"
#include "tests/worker/test_keys.h"
#include "tools/sign/package_signing.h"
#include "worker/bkinstallthread.h"

namespace {

constexpr qint64 kServedRelease = 5;

// Made on first use and kept for the whole process, so that the signature on a reply and the
// public key given to the installer belong to the same pair.
const TestKeyPair &vendorKey()
{
    static const TestKeyPair key = newTestKeyPair();
    return key;
}

// A second, valid pair. It only ever signs: the installer is given the vendor's public key or
// none, so a signature made here is well-formed but does not match.
const TestKeyPair &strangerKey()
{
    static const TestKeyPair key = newTestKeyPair();
    return key;
}

enum class Signer { Nobody, Vendor, Stranger };

// An update information of the case's own instead of the stand-in's.
enum class Body {
    Served,                   // the stand-in's: a statement when it has a key, else no claims
    Statement,                // the vendor's statement, made before the package changes
    SignatureNotCanonical,    // releaseSignature decodes to the same bytes but is spelt otherwise
    StatementReserialised,    // the same statement, spelt with other blanks, the same signature
    StatementWithMoreMembers, // signed with members this installer does not know
    SizeClaimedWrong,         // signed, with a size one byte short of the package's
    StatementNotJson,         // signed text that is no JSON object
    DigestOnly,               // the former members alone: zipSha256 and zipSignature
    DigestUpperCase,          // zipSha256 alone, spelt with capitals
    DigestNull,               // zipSha256: null
    DigestEmpty,              // zipSha256: ""
    DigestMalformed,          // zipSha256: 63 hexadecimal digits
    DigestOfOtherBytes,       // zipSha256 alone, of other bytes than the package's
};

// One row is one install. The fields up to packageByteChanged set the scene, those after it are
// what the test expects.
struct SignedCase {
    const char *name;
    Signer signer;
    StubRoute faultRoute;
    StubFault fault;
    // When false, the installer's public key is left unset and signatures are not looked at,
    // though the other claims still count.
    bool installerHasKey;
    // Compared with the served release, 5: an installed 5 may be installed again, while an
    // installed 6 makes the package an older release and is refused.
    qint64 installedRelease;
    const char *hosts; // the installer's download hosts, comma-separated; empty: any
    Body body;
    bool packageByteChanged; // one byte of the package served differs from the one signed
    // The report that carries the failure also tells the stage: REPORT_UPDATE_INFO in the rows
    // refused before the download, REPORT_DOWNLOAD in those refused during or after it. With 0,
    // message and error are not compared and stay null.
    int failureId;           // 0: installed
    const char *message;
    const char *error;
    // Proves that a refusal came early enough. It is true for a refused redirect too, because the
    // first request goes to an allowed host and only its answer points elsewhere.
    bool packageRequested;
    // The -1 is also what the test reads when the report has no release member. It is compared
    // only for rows that install.
    qint64 releaseRecorded; // in the finished report; -1: none
};

// Names the case in ctest's listing and in failure messages.
void PrintTo(const SignedCase &param, std::ostream *out)
{
    *out << param.name;
}

// The test sets a route and a fault for every row, so a row without a fault names this route just
// to fill the column.
constexpr auto kUpdate = StubRoute::UpdateInfo;
constexpr auto kPackage = StubRoute::Package;
constexpr auto kNone = StubFault::None;
constexpr auto kServed = Body::Served;

// Rows come in groups: a built-in key, no key, then host lists. The texts separate the causes: a
// signature that does not match is reported as forged, a missing, malformed, expired or older
// statement as a failed update, and a package unlike its claims as damaged. Without a key, a
// stranger's statement is still read, so its release 5 is recorded, and an expired one is still
// refused.
const SignedCase kSignedCases[] = {
    {"SignedAndIntact", Signer::Vendor, kUpdate, kNone, true, 0, "", kServed, false, 0, nullptr,
     nullptr, true, kServedRelease},
    {"SameReleaseAsInstalled", Signer::Vendor, kUpdate, kNone, true, kServedRelease, "", kServed,
     false, 0, nullptr, nullptr, true, kServedRelease},
    {"StatementWithMoreMembers", Signer::Vendor, kUpdate, kNone, true, 0, "",
     Body::StatementWithMoreMembers, false, 0, nullptr, nullptr, true, kServedRelease},
    {"OneByteOfThePackageChanged", Signer::Vendor, kUpdate, kNone, true, 0, "", Body::Statement,
     true, REPORT_DOWNLOAD, expected_text::kDamaged, "安装包校验值不符", true, -1},
    {"DigestOfOtherBytes", Signer::Vendor, kUpdate, StubFault::BadDigest, true, 0, "", kServed,
     false, REPORT_DOWNLOAD, expected_text::kDamaged, "安装包校验值不符", true, -1},
    {"SizeClaimedWrong", Signer::Vendor, kUpdate, kNone, true, 0, "", Body::SizeClaimedWrong, false,
     REPORT_DOWNLOAD, expected_text::kDamaged, "安装包大小不符", true, -1},
    {"OlderReleaseThanInstalled", Signer::Vendor, kUpdate, kNone, true, kServedRelease + 1, "",
     kServed, false, REPORT_UPDATE_INFO, expected_text::kUpdateFailed,
     "发布声明的版本低于已安装的版本", false, -1},
    {"Expired", Signer::Vendor, kUpdate, StubFault::Expired, true, 0, "", kServed, false,
     REPORT_UPDATE_INFO, expected_text::kUpdateFailed, "发布声明已过期", false, -1},
    {"SignedByAnotherKey", Signer::Stranger, kUpdate, kNone, true, 0, "", kServed, false,
     REPORT_UPDATE_INFO, expected_text::kForged, "发布声明签名无效", false, -1},
    {"SignatureSpoilt", Signer::Vendor, kUpdate, StubFault::BadSignature, true, 0, "", kServed,
     false, REPORT_UPDATE_INFO, expected_text::kForged, "发布声明签名无效", false, -1},
    {"StatementReserialised", Signer::Vendor, kUpdate, kNone, true, 0, "",
     Body::StatementReserialised, false, REPORT_UPDATE_INFO, expected_text::kForged,
     "发布声明签名无效", false, -1},
    {"SignatureSpeltOtherwise", Signer::Vendor, kUpdate, kNone, true, 0, "",
     Body::SignatureNotCanonical, false, REPORT_UPDATE_INFO, expected_text::kUpdateFailed,
     "更新信息中的发布声明签名格式错误", false, -1},
    {"SignedTextIsNoStatement", Signer::Vendor, kUpdate, kNone, true, 0, "", Body::StatementNotJson,
     false, REPORT_UPDATE_INFO, expected_text::kUpdateFailed, "更新信息中的发布声明格式错误", false,
     -1},
    {"SignatureMissing", Signer::Vendor, kUpdate, StubFault::Unsigned, true, 0, "", kServed, false,
     REPORT_UPDATE_INFO, expected_text::kUpdateFailed, "更新信息中没有签名的发布声明", false, -1},
    {"NoClaimsWithAKey", Signer::Nobody, kUpdate, kNone, true, 0, "", kServed, false,
     REPORT_UPDATE_INFO, expected_text::kUpdateFailed, "更新信息中没有签名的发布声明", false, -1},
    // A signature over the digest alone would let any package the vendor ever signed back in.
    {"SignedDigestWithoutStatement", Signer::Nobody, kUpdate, kNone, true, 0, "", Body::DigestOnly,
     false, REPORT_UPDATE_INFO, expected_text::kUpdateFailed, "更新信息中没有签名的发布声明", false,
     -1},

    // Without a key: no signature is looked at, but the claims made are kept to.
    {"NoClaimsWithoutAKey", Signer::Nobody, kUpdate, kNone, false, 0, "", kServed, false, 0,
     nullptr, nullptr, true, -1},
    {"SignedByAnotherKeyWithoutAKey", Signer::Stranger, kUpdate, kNone, false, 0, "", kServed,
     false, 0, nullptr, nullptr, true, kServedRelease},
    {"DigestOfOtherBytesWithoutAKey", Signer::Vendor, kUpdate, StubFault::BadDigest, false, 0, "",
     kServed, false, REPORT_DOWNLOAD, expected_text::kDamaged, "安装包校验值不符", true, -1},
    {"ExpiredWithoutAKey", Signer::Vendor, kUpdate, StubFault::Expired, false, 0, "", kServed,
     false, REPORT_UPDATE_INFO, expected_text::kUpdateFailed, "发布声明已过期", false, -1},
    {"DigestOnlyWithoutAKey", Signer::Nobody, kUpdate, kNone, false, 0, "", Body::DigestOnly, false,
     0, nullptr, nullptr, true, -1},
    {"DigestInUpperCaseWithoutAKey", Signer::Nobody, kUpdate, kNone, false, 0, "",
     Body::DigestUpperCase, false, 0, nullptr, nullptr, true, -1},
    {"DigestNullWithoutAKey", Signer::Nobody, kUpdate, kNone, false, 0, "", Body::DigestNull, false,
     0, nullptr, nullptr, true, -1},
    {"DigestEmptyWithoutAKey", Signer::Nobody, kUpdate, kNone, false, 0, "", Body::DigestEmpty,
     false, 0, nullptr, nullptr, true, -1},
    {"DigestMalformedWithoutAKey", Signer::Nobody, kUpdate, kNone, false, 0, "",
     Body::DigestMalformed, false, REPORT_UPDATE_INFO, expected_text::kUpdateFailed,
     "更新信息中的安装包校验值格式错误", false, -1},
    {"DigestOfOtherBytesAloneWithoutAKey", Signer::Nobody, kUpdate, kNone, false, 0, "",
     Body::DigestOfOtherBytes, false, REPORT_DOWNLOAD, expected_text::kDamaged, "安装包校验值不符",
     true, -1},
    {"OneByteChangedWithoutAKey", Signer::Vendor, kUpdate, kNone, false, 0, "", Body::Statement,
     true, REPORT_DOWNLOAD, expected_text::kDamaged, "安装包校验值不符", true, -1},

    {"HostInTheList", Signer::Vendor, kUpdate, kNone, true, 0, "update.zelvany.example,127.0.0.1",
     kServed, false, 0, nullptr, nullptr, true, kServedRelease},
    {"HostOutsideTheList", Signer::Vendor, kUpdate, kNone, true, 0, ".zelvany.example", kServed,
     false, REPORT_UPDATE_INFO, expected_text::kUpdateFailed, "安装包地址不在允许的下载域名内",
     false, -1},
    {"RedirectToAHostOutsideTheList", Signer::Vendor, kPackage, StubFault::RedirectOtherHost, true,
     0, "127.0.0.1", kServed, false, REPORT_DOWNLOAD, expected_text::kRedirectRefused,
     "安装包下载被转到不允许的地址", true, -1},
    {"RedirectToAHostInTheList", Signer::Vendor, kPackage, StubFault::RedirectOtherHost, true, 0,
     "127.0.0.1,localhost", kServed, false, 0, nullptr, nullptr, true, kServedRelease},
    {"RedirectToPlainHttpWithHosts", Signer::Vendor, kPackage, StubFault::InsecureRedirect, true, 0,
     "127.0.0.1", kServed, false, REPORT_DOWNLOAD, expected_text::kRedirectRefused,
     "安装包下载被转到不允许的地址", true, -1},
};

QString digestText(const QString &packagePath)
{
    // toHex() writes small letters, which is what makes the upper-case variant below a different
    // spelling.
    return QString::fromLatin1(sha256OfFile(packagePath).toHex());
}

// The reply's members for a statement text signed by the vendor: the text as it stands, and the
// signature over exactly those bytes.
QJsonObject signedText(const QByteArray &text)
{
    signing::Ed25519Signature signature{};
    signing::Ed25519PublicKey publicKey{};
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    // The public key is an output the call fills in; it is not needed here.
    EXPECT_TRUE(signing::signEd25519(vendorKey().privateKeyPem.toStdString(),
                                     reinterpret_cast<const unsigned char *>(text.constData()),
                                     static_cast<size_t>(text.size()), &signature, &publicKey));
    return {{QStringLiteral("release"), QString::fromUtf8(text)},
            {QStringLiteral("releaseSignature"),
             QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(signature.data()),
                                            static_cast<int>(signature.size()))
                                     .toBase64())}};
}

// The update information of the case's own making.
QByteArray updateBody(const QString &zipUrl, const QString &packagePath, Body body)
{
    // Made for every body, also those that carry no statement, and adjusted before signing where a
    // case needs a wrong claim.
    ReleaseStatement statement;
    // Dated a minute back, so that the statement is already in force when the installer reads it.
    EXPECT_TRUE(statementForPackage(packagePath, kServedRelease,
                                    QDateTime::currentDateTimeUtc().addSecs(-60), 7, &statement));
    QJsonObject reply;
    switch (body) {
    case Body::Served:
        break;
    case Body::Statement:
        reply = signedText(statement.text());
        break;
    case Body::SignatureNotCanonical: {
        reply = signedText(statement.text());
        // 64 bytes end in a digit whose 4 low bits are padding, which decoding drops.
        static const QString kDigits =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        QString text = reply.value(QStringLiteral("releaseSignature")).toString();
        // 64 bytes make 88 Base64 characters, the last two being "=". Index 88 - 3 = 85 is
        // therefore the last real digit.
        const int last = text.size() - 3;
        // An encoder leaves the padding bits 0, so the digit is A, Q, g or w. Flipping the lowest
        // bit turns A (0) into B (1), and the decoded bytes stay the same. The installer must
        // refuse the spelling itself, which is why the expected text speaks of the format and not
        // of an invalid signature.
        text[last] = kDigits[kDigits.indexOf(text[last]) ^ 1];
        reply.insert(QStringLiteral("releaseSignature"), text);
        break;
    }
    case Body::StatementReserialised:
        reply = signedText(statement.text());
        // toJson() indents by default, so the members and values are the same but the bytes are
        // not. The signature still covers the compact text and must fail.
        reply.insert(QStringLiteral("release"),
                     QString::fromUtf8(QJsonDocument::fromJson(statement.text()).toJson()));
        break;
    case Body::StatementWithMoreMembers: {
        QByteArray text = statement.text();
        // Takes off the closing brace so that more members can follow. Signing comes after the
        // change, hence the signature is valid and the unknown members alone are tested.
        text.chop(1);
        text += ",\"zipCentralDirectorySha256\":\"" + QByteArray(64, 'a') +
                "\",\"zipEntryTableSha256\":\"" + QByteArray(64, 'b') + "\"}";
        reply = signedText(text);
        break;
    }
    case Body::SizeClaimedWrong:
        // Changed before signing, so the statement passes and only the comparison with the
        // downloaded package can fail.
        statement.zipSize -= 1;
        reply = signedText(statement.text());
        break;
    case Body::StatementNotJson:
        // Properly signed, so the refusal has to come from parsing the text and not from the
        // signature.
        reply = signedText("release 5, " + statement.zipSha256.toHex());
        break;
    case Body::DigestOnly: {
        // As the former signing tool made them: the signature over the digest's 32 bytes.
        reply = signedText(sha256OfFile(packagePath));
        // take() moves the signature to its former member name. The "release" text, here the
        // digest's raw bytes, is then dropped, which leaves a reply without a statement.
        reply.insert(QStringLiteral("zipSignature"),
                     reply.take(QStringLiteral("releaseSignature")));
        reply.remove(QStringLiteral("release"));
        reply.insert(QStringLiteral("zipSha256"), digestText(packagePath));
        break;
    }
    case Body::DigestUpperCase:
        // A bare zipSha256 is accepted in capitals, unlike the digest inside a statement, where
        // the parser refuses them.
        reply.insert(QStringLiteral("zipSha256"), digestText(packagePath).toUpper());
        break;
    case Body::DigestNull:
        // Null and the empty string below count as no claim at all: both packages are installed
        // unchecked by digest.
        reply.insert(QStringLiteral("zipSha256"), QJsonValue::Null);
        break;
    case Body::DigestEmpty:
        reply.insert(QStringLiteral("zipSha256"), QString());
        break;
    case Body::DigestMalformed:
        // One digit short, a claim that cannot be checked. It is refused before the download and
        // not treated as absent.
        reply.insert(QStringLiteral("zipSha256"), digestText(packagePath).mid(1));
        break;
    case Body::DigestOfOtherBytes: {
        QString digest = digestText(packagePath);
        // Picks a digit that is sure to differ, so the digest stays well-formed and fails only
        // against the package's bytes.
        digest[0] = digest[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        reply.insert(QStringLiteral("zipSha256"), digest);
        break;
    }
    }
    // Added after the switch, so every reply leads to the package whatever else it claims.
    reply.insert(QStringLiteral("zipUrl"), zipUrl);
    return QJsonDocument(reply).toJson();
}

class SignedPackage : public ::testing::TestWithParam<SignedCase> {};

TEST_P(SignedPackage, IsInstalledOnlyWhenItsReleaseStatementAndOriginHold)
{
    const SignedCase &c = GetParam();
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    // Incompressible content keeps the archive about as large as the file, so the middle byte
    // changed below falls into the file's data and not into the archive's directory.
    const QString package = harness.addPackage(
        QStringLiteral("client.zip"), {{QStringLiteral("Ostrelle.exe"), incompressibleBytes(20000)},
                                       {QStringLiteral("data/"), {}}});
    const QString served = harness.tempPath() + QLatin1Char('/') + package;
    if (c.signer != Signer::Nobody) {
        harness.stub().setSigningKey(c.signer == Signer::Vendor ? vendorKey().privateKeyPem
                                                                : strangerKey().privateKeyPem);
    }
    harness.stub().setReleaseNumber(kServedRelease);
    harness.stub().setFault(c.faultRoute, c.fault);
    // Has to come before the byte is changed, since updateBody() reads the package to work out its
    // size and digest.
    if (c.body != Body::Served)
        harness.stub().setUpdateBody(
            updateBody(harness.stub().packageUrl(package), served, c.body));
    if (c.packageByteChanged) {
        QFile file(served);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // peek() reads without moving the position, so the write replaces that same byte. Flipping
        // one bit always changes it and keeps the length, which leaves the size claim true and
        // makes the digest the check that fails.
        file.seek(file.size() / 2);
        const char byte = file.peek(1).at(0);
        file.write(QByteArray(1, static_cast<char>(byte ^ 0x20)));
    }
    PackageTrust trust;
    if (c.installerHasKey)
        trust.publicKey = vendorKey().publicKey;
    // Skipping empty parts turns "" into an empty list, which admits any host. Otherwise it would
    // be a list holding one empty name.
    trust.hosts = QString::fromLatin1(c.hosts).split(QLatin1Char(','), Qt::SkipEmptyParts);
    harness.setPackageTrust(trust);
    harness.setInstalledRelease(c.installedRelease);

    const InstallRun run = harness.run();
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    // last() below needs at least one report, so the test has to stop here without any.
    ASSERT_FALSE(run.reports.isEmpty()) << reports;
    // Holds for both outcomes: the download is removed after an install as well as after a
    // refusal.
    EXPECT_FALSE(QFile::exists(InstallHarness::downloadedPath(package)))
        << "the package was left next to the installer";
    const bool requested =
        harness.stub().requests().contains(QStringLiteral("GET /packages/") + package);
    EXPECT_EQ(requested, c.packageRequested) << reports;

    const Report &last = run.reports.last();
    if (c.failureId == 0) {
        EXPECT_EQ(run.failureCount(), 0) << reports;
        EXPECT_EQ(last.id, REPORT_FINISHED) << reports;
        EXPECT_EQ(last.data.value(QStringLiteral("release")).toInt(-1), c.releaseRecorded)
            << "the finished report does not tell the release to record:\n"
            << reports;
        // Relies on incompressibleBytes() giving the same bytes for the same length on each call.
        EXPECT_EQ(readAll(harness.installPath() + QStringLiteral("Ostrelle.exe")),
                  incompressibleBytes(20000));
        return;
    }
    EXPECT_TRUE(run.endsInOneFailure(c.failureId, c.message, c.error)) << reports;
    EXPECT_TRUE(QDir(harness.installPath()).isEmpty())
        << "a package that failed its checks was unpacked:\n"
        << reports;
}

// Each row becomes a test of its own, so one refused package does not hide the result of the next.
INSTANTIATE_TEST_SUITE_P(Cases, SignedPackage, ::testing::ValuesIn(kSignedCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct HostCase {
    const char *url;
    const char *hosts;
    bool allowed;
};

TEST(DownloadHosts, AnEntryWithALeadingDotAdmitsTheDomainAndItsSubdomainsOnly)
{
    // Matching goes by whole labels: evilzelvany.example ends in the same letters as
    // .zelvany.example but is another domain. Capitals, a final dot, the port and the spelling of
    // an international name make no difference. A user part before the @ is not the host, and an
    // address without a host matches no entry.
    const HostCase cases[] = {
        {"https://cdn.zelvany.example/a.zip", "", true},
        {"https://cdn.zelvany.example/a.zip", "cdn.zelvany.example", true},
        {"https://CDN.Zelvany.Example./a.zip", "cdn.zelvany.example", true},
        {"https://eu.cdn.zelvany.example/a.zip", "cdn.zelvany.example", false},
        {"https://zelvany.example/a.zip", ".zelvany.example", true},
        {"https://eu.cdn.zelvany.example/a.zip", ".zelvany.example", true},
        {"https://evilzelvany.example/a.zip", ".zelvany.example", false},
        {"https://zelvany.example.evil.test/a.zip", ".zelvany.example", false},
        {"https://cdn.zelvany.example:8443/a.zip", "other.test,cdn.zelvany.example", true},
        {"https://user@other.test/a.zip", "cdn.zelvany.example", false},
        {"https://xn--fiq228c.example/a.zip", "xn--fiq228c.example", true},
        {"https://中文.example/a.zip", "xn--fiq228c.example", true},
        {"https:///a.zip", ".example", false},
    };
    for (const HostCase &c : cases) {
        const QStringList hosts =
            QString::fromUtf8(c.hosts).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // EXPECT lets the loop go on after a mismatch, and the message names the address and the
        // list, since all cases share one test.
        EXPECT_EQ(hostAllowed(QUrl(QString::fromUtf8(c.url)), hosts), c.allowed)
            << c.url << " with hosts \"" << c.hosts << "\"";
    }
}

} // namespace
