// Signed packages: with the vendor's key built in, only a package whose bytes match the signed
// digest is unpacked; with download hosts built in, the package comes from those hosts only.
// Every refusal is one failure report that tells support which of them it was, and nothing lands
// in the install folder.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <gtest/gtest.h>

#include "tests/worker/expected_texts.h"
#include "tests/worker/install_harness.h"
#include "tests/worker/test_keys.h"
#include "tools/sign/package_signing.h"
#include "worker/bkinstallthread.h"

namespace {

const TestKeyPair &vendorKey()
{
    static const TestKeyPair key = newTestKeyPair();
    return key;
}

const TestKeyPair &strangerKey()
{
    static const TestKeyPair key = newTestKeyPair();
    return key;
}

enum class Signer { Nobody, Vendor, Stranger };

// What happens to the update information or the package after the vendor signed.
enum class Tamper {
    Nothing,
    PackageByteChanged,    // one byte of the package served differs from the one signed
    DigestInUpperCase,     // zipSha256 spelt with capitals
    SignatureNotCanonical, // zipSignature decodes to the same bytes but is spelt otherwise
};

struct SignedCase {
    const char *name;
    Signer signer;
    StubRoute faultRoute;
    StubFault fault;
    bool installerHasKey;
    const char *hosts; // the installer's download hosts, comma-separated; empty: any
    Tamper tamper;
    int failureId; // 0: installed
    const char *message;
    const char *error;
    bool packageRequested;
};

// Names the case in ctest's listing and in failure messages.
void PrintTo(const SignedCase &param, std::ostream *out)
{
    *out << param.name;
}

constexpr auto kUpdate = StubRoute::UpdateInfo;
constexpr auto kPackage = StubRoute::Package;
constexpr auto kNone = StubFault::None;

const SignedCase kSignedCases[] = {
    {"SignedAndIntact", Signer::Vendor, kUpdate, kNone, true, "", Tamper::Nothing, 0, nullptr,
     nullptr, true},
    {"OneByteOfThePackageChanged", Signer::Vendor, kUpdate, kNone, true, "",
     Tamper::PackageByteChanged, REPORT_DOWNLOAD, expected_text::kDamaged, "安装包校验值不符",
     true},
    {"DigestOfOtherBytes", Signer::Vendor, kUpdate, StubFault::BadDigest, true, "", Tamper::Nothing,
     REPORT_DOWNLOAD, expected_text::kDamaged, "安装包校验值不符", true},
    {"SignedByAnotherKey", Signer::Stranger, kUpdate, kNone, true, "", Tamper::Nothing,
     REPORT_DOWNLOAD, expected_text::kForged, "安装包签名无效", true},
    {"SignatureSpoilt", Signer::Vendor, kUpdate, StubFault::BadSignature, true, "", Tamper::Nothing,
     REPORT_DOWNLOAD, expected_text::kForged, "安装包签名无效", true},
    {"MembersMissingWithAKey", Signer::Nobody, kUpdate, kNone, true, "", Tamper::Nothing,
     REPORT_UPDATE_INFO, expected_text::kUpdateFailed, "更新信息中没有安装包签名", false},
    {"SignatureMissingWithAKey", Signer::Vendor, kUpdate, StubFault::Unsigned, true, "",
     Tamper::Nothing, REPORT_UPDATE_INFO, expected_text::kUpdateFailed, "更新信息中没有安装包签名",
     false},
    {"DigestInUpperCase", Signer::Vendor, kUpdate, kNone, true, "", Tamper::DigestInUpperCase,
     REPORT_UPDATE_INFO, expected_text::kUpdateFailed, "更新信息中的安装包校验值格式错误", false},
    {"SignatureSpeltOtherwise", Signer::Vendor, kUpdate, kNone, true, "",
     Tamper::SignatureNotCanonical, REPORT_UPDATE_INFO, expected_text::kUpdateFailed,
     "更新信息中的安装包签名格式错误", false},

    // Without a key, as before: the members are optional, but a digest given is kept to.
    {"MembersMissingWithoutAKey", Signer::Nobody, kUpdate, kNone, false, "", Tamper::Nothing, 0,
     nullptr, nullptr, true},
    {"SignedByAnotherKeyWithoutAKey", Signer::Stranger, kUpdate, kNone, false, "", Tamper::Nothing,
     0, nullptr, nullptr, true},
    {"DigestOfOtherBytesWithoutAKey", Signer::Vendor, kUpdate, StubFault::BadDigest, false, "",
     Tamper::Nothing, REPORT_DOWNLOAD, expected_text::kDamaged, "安装包校验值不符", true},
    {"OneByteChangedWithoutAKey", Signer::Vendor, kUpdate, kNone, false, "",
     Tamper::PackageByteChanged, REPORT_DOWNLOAD, expected_text::kDamaged, "安装包校验值不符",
     true},

    {"HostInTheList", Signer::Vendor, kUpdate, kNone, true, "update.zelvany.example,127.0.0.1",
     Tamper::Nothing, 0, nullptr, nullptr, true},
    {"HostOutsideTheList", Signer::Vendor, kUpdate, kNone, true, ".zelvany.example",
     Tamper::Nothing, REPORT_UPDATE_INFO, expected_text::kUpdateFailed,
     "安装包地址不在允许的下载域名内", false},
    {"RedirectToAHostOutsideTheList", Signer::Vendor, kPackage, StubFault::RedirectOtherHost, true,
     "127.0.0.1", Tamper::Nothing, REPORT_DOWNLOAD, expected_text::kDownloadFailed,
     "安装包下载被转到不允许的地址", true},
    {"RedirectToAHostInTheList", Signer::Vendor, kPackage, StubFault::RedirectOtherHost, true,
     "127.0.0.1,localhost", Tamper::Nothing, 0, nullptr, nullptr, true},
    {"RedirectToPlainHttpWithHosts", Signer::Vendor, kPackage, StubFault::InsecureRedirect, true,
     "127.0.0.1", Tamper::Nothing, REPORT_DOWNLOAD, expected_text::kDownloadFailed,
     "安装包下载被转到不允许的地址", true},
};

// The update information the vendor would send for the package, spoilt as the case asks.
QByteArray tamperedUpdateBody(const QString &zipUrl, const QString &packagePath, Tamper tamper)
{
    PackageSignature signature;
    EXPECT_TRUE(
        signPackageDigest(vendorKey().privateKeyPem, sha256OfFile(packagePath), &signature));
    QJsonObject reply = signature.members();
    reply.insert(QStringLiteral("zipUrl"), zipUrl);
    if (tamper == Tamper::DigestInUpperCase) {
        reply.insert(QStringLiteral("zipSha256"),
                     reply.value(QStringLiteral("zipSha256")).toString().toUpper());
    } else if (tamper == Tamper::SignatureNotCanonical) {
        // 64 bytes end in a digit whose 4 low bits are padding, which decoding drops.
        static const QString kDigits =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        QString text = reply.value(QStringLiteral("zipSignature")).toString();
        const int last = text.size() - 3;
        text[last] = kDigits[kDigits.indexOf(text[last]) ^ 1];
        reply.insert(QStringLiteral("zipSignature"), text);
    }
    return QJsonDocument(reply).toJson();
}

class SignedPackage : public ::testing::TestWithParam<SignedCase> {};

TEST_P(SignedPackage, IsInstalledOnlyWhenItsSignatureAndOriginHold)
{
    const SignedCase &c = GetParam();
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    const QString package = harness.addPackage(
        QStringLiteral("client.zip"), {{QStringLiteral("Ostrelle.exe"), incompressibleBytes(20000)},
                                       {QStringLiteral("data/"), {}}});
    const QString served = harness.tempPath() + QLatin1Char('/') + package;
    if (c.signer != Signer::Nobody) {
        harness.stub().setSigningKey(c.signer == Signer::Vendor ? vendorKey().privateKeyPem
                                                                : strangerKey().privateKeyPem);
    }
    harness.stub().setFault(c.faultRoute, c.fault);
    if (c.tamper != Tamper::Nothing) {
        harness.stub().setUpdateBody(
            tamperedUpdateBody(harness.stub().packageUrl(package), served, c.tamper));
    }
    if (c.tamper == Tamper::PackageByteChanged) {
        QFile file(served);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(file.size() / 2);
        const char byte = file.peek(1).at(0);
        file.write(QByteArray(1, static_cast<char>(byte ^ 0x20)));
    }
    PackageTrust trust;
    if (c.installerHasKey)
        trust.publicKey = vendorKey().publicKey;
    trust.hosts = QString::fromLatin1(c.hosts).split(QLatin1Char(','), Qt::SkipEmptyParts);
    harness.setPackageTrust(trust);

    const InstallRun run = harness.run();
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    ASSERT_FALSE(run.reports.isEmpty()) << reports;
    EXPECT_FALSE(QFile::exists(InstallHarness::downloadedPath(package)))
        << "the package was left next to the installer";
    const bool requested =
        harness.stub().requests().contains(QStringLiteral("GET /packages/") + package);
    EXPECT_EQ(requested, c.packageRequested) << reports;

    const Report &last = run.reports.last();
    if (c.failureId == 0) {
        EXPECT_EQ(run.failureCount(), 0) << reports;
        EXPECT_EQ(last.id, REPORT_FINISHED) << reports;
        EXPECT_EQ(readAll(harness.installPath() + QStringLiteral("Ostrelle.exe")),
                  incompressibleBytes(20000));
        return;
    }
    EXPECT_EQ(run.failureCount(), 1) << reports;
    EXPECT_EQ(last.id, c.failureId) << reports;
    EXPECT_EQ(last.data.value(QStringLiteral("message")).toString(), QString::fromUtf8(c.message))
        << reports;
    EXPECT_EQ(last.data.value(QStringLiteral("error")).toString(), QString::fromUtf8(c.error))
        << reports;
    EXPECT_TRUE(QDir(harness.installPath()).isEmpty())
        << "a package that failed its checks was unpacked:\n"
        << reports;
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedPackage, ::testing::ValuesIn(kSignedCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct HostCase {
    const char *url;
    const char *hosts;
    bool allowed;
};

TEST(DownloadHosts, AnEntryWithALeadingDotAdmitsTheDomainAndItsSubdomainsOnly)
{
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
        EXPECT_EQ(hostAllowed(QUrl(QString::fromUtf8(c.url)), hosts), c.allowed)
            << c.url << " with hosts \"" << c.hosts << "\"";
    }
}

} // namespace
