// Every way the vendor's side can go wrong ends in exactly one failure report, the last one, which
// the window shows before it closes; or, for the install event, in no failure at all. The stall
// limit is shortened so that a silent server shows within seconds.

#include <QFile>
#include <gtest/gtest.h>

#include "tests/worker/expected_texts.h"
#include "tests/worker/install_harness.h"
#include "worker/bkinstallthread.h"

namespace {

constexpr int kStallLimitMs = 1500;

// With a non-zero failureId, message and error describe the expected last report. With 0 the test
// returns before it reads them, so those rows leave both null.
struct FaultCase {
    const char *name;
    StubRoute route;
    StubFault fault;
    bool untrustedCertificate; // the route is served by a server nobody trusts
    int failureId;             // 0: the install still finishes
    const char *message;
    const char *error; // null: the network layer's own description
};

// Names the case in ctest's listing and in failure messages.
void PrintTo(const FaultCase &param, std::ostream *out)
{
    *out << param.name;
}

// The expected id follows the step that notices the fault, not the fault itself: an HTML page
// served as update info gives REPORT_UPDATE_INFO, but served as the package it gives
// REPORT_UNPACK, because only unpacking finds that it is no archive. The InstallEvent rows carry
// 0, since a lost event must not fail the install.
const FaultCase kFaultCases[] = {
    {"UpdateNotFound", StubRoute::UpdateInfo, StubFault::NotFound, false, REPORT_UPDATE_INFO,
     expected_text::kUpdateFailed, nullptr},
    {"UpdateServerError", StubRoute::UpdateInfo, StubFault::ServerError, false, REPORT_UPDATE_INFO,
     expected_text::kUpdateFailed, nullptr},
    {"UpdateHtmlPage", StubRoute::UpdateInfo, StubFault::HtmlPage, false, REPORT_UPDATE_INFO,
     expected_text::kUpdateFailed, "Json解析失败"},
    {"UpdateInsecureRedirect", StubRoute::UpdateInfo, StubFault::InsecureRedirect, false,
     REPORT_UPDATE_INFO, expected_text::kUpdateFailed, nullptr},
    {"UpdateRedirectWithoutLocation", StubRoute::UpdateInfo, StubFault::DanglingRedirect, false,
     REPORT_UPDATE_INFO, expected_text::kUpdateFailed, nullptr},
    {"UpdateNotModified", StubRoute::UpdateInfo, StubFault::NotModified, false, REPORT_UPDATE_INFO,
     expected_text::kUpdateFailed, "服务器返回HTTP状态码304"},
    {"UpdateNeverAnswered", StubRoute::UpdateInfo, StubFault::NeverAnswer, false,
     REPORT_UPDATE_INFO, expected_text::kUpdateFailed, "网络传输超时"},
    {"UpdateResetMidBody", StubRoute::UpdateInfo, StubFault::ResetMidBody, false,
     REPORT_UPDATE_INFO, expected_text::kUpdateFailed, nullptr},
    {"UpdateShortBody", StubRoute::UpdateInfo, StubFault::ShortBody, false, REPORT_UPDATE_INFO,
     expected_text::kUpdateFailed, nullptr},
    {"UpdateUntrustedCertificate", StubRoute::UpdateInfo, StubFault::None, true, REPORT_UPDATE_INFO,
     expected_text::kUpdateFailed, nullptr},

    {"PackageNotFound", StubRoute::Package, StubFault::NotFound, false, REPORT_DOWNLOAD,
     expected_text::kDownloadFailed, nullptr},
    {"PackageServerError", StubRoute::Package, StubFault::ServerError, false, REPORT_DOWNLOAD,
     expected_text::kDownloadFailed, nullptr},
    {"PackageInsecureRedirect", StubRoute::Package, StubFault::InsecureRedirect, false,
     REPORT_DOWNLOAD, expected_text::kDownloadFailed, nullptr},
    {"PackageRedirectWithoutLocation", StubRoute::Package, StubFault::DanglingRedirect, false,
     REPORT_DOWNLOAD, expected_text::kDownloadFailed, nullptr},
    {"PackageNotModified", StubRoute::Package, StubFault::NotModified, false, REPORT_DOWNLOAD,
     expected_text::kDownloadFailed, "服务器返回HTTP状态码304"},
    {"PackageNeverAnswered", StubRoute::Package, StubFault::NeverAnswer, false, REPORT_DOWNLOAD,
     expected_text::kDownloadFailed, "网络传输超时"},
    {"PackageResetMidBody", StubRoute::Package, StubFault::ResetMidBody, false, REPORT_DOWNLOAD,
     expected_text::kDownloadFailed, nullptr},
    {"PackageShortBody", StubRoute::Package, StubFault::ShortBody, false, REPORT_DOWNLOAD,
     expected_text::kDownloadFailed, nullptr},
    {"PackageUntrustedCertificate", StubRoute::Package, StubFault::None, true, REPORT_DOWNLOAD,
     expected_text::kDownloadFailed, nullptr},
    {"PackageIsAnHtmlPage", StubRoute::Package, StubFault::HtmlPage, false, REPORT_UNPACK,
     expected_text::kUnpackFailed, "安装包不是有效的压缩文件"},

    {"EventServerError", StubRoute::InstallEvent, StubFault::ServerError, false, 0, nullptr,
     nullptr},
    {"EventNeverAnswered", StubRoute::InstallEvent, StubFault::NeverAnswer, false, 0, nullptr,
     nullptr},
    {"EventResetMidBody", StubRoute::InstallEvent, StubFault::ResetMidBody, false, 0, nullptr,
     nullptr},
    {"EventUntrustedCertificate", StubRoute::InstallEvent, StubFault::None, true, 0, nullptr,
     nullptr},
};

class VendorFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(VendorFault, EndsInOneFailureReportOrStillFinishes)
{
    const FaultCase &fault = GetParam();
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    // One file of 4000 bytes and one directory entry, marked by the trailing slash and empty
    // content.
    const QString package = harness.addPackage(
        QStringLiteral("client.zip"),
        {{QStringLiteral("Ostrelle.exe"), QByteArray(4000, 'x')}, {QStringLiteral("data/"), {}}});
    // The certificate rows set StubFault::None here, so the certificate is the only thing wrong in
    // them.
    harness.stub().setFault(fault.route, fault.fault);
    // Only the route under test moves to the untrusted server; the other routes stay where they
    // were, so a failure can be pinned on that one route.
    if (fault.untrustedCertificate) {
        const QString origin = harness.untrustedStub().origin();
        switch (fault.route) {
        case StubRoute::UpdateInfo:
            harness.setUpdateOrigin(origin);
            break;
        case StubRoute::Package:
            // The package address comes from the update answer, so the trusted stub keeps serving
            // that answer and merely names a zip on the untrusted server.
            harness.stub().setZipUrl(harness.untrustedStub().packageUrl(package));
            break;
        case StubRoute::InstallEvent:
            harness.setEventOrigin(origin);
            break;
        }
    }

    const InstallRun run = harness.run(kStallLimitMs);
    // Built before the assertions so that each of them can print the whole sequence of reports.
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << "the installer hung:\n" << reports;
    // Has to stop the test here, because last() below needs a non-empty list.
    ASSERT_FALSE(run.reports.isEmpty()) << "the window was never told anything";
    // Checked before the two outcomes part, so it holds for failed and finished installs alike.
    EXPECT_FALSE(QFile::exists(InstallHarness::downloadedPath(package)))
        << "the package was left next to the installer";

    const Report &last = run.reports.last();
    if (fault.failureId == 0) {
        EXPECT_EQ(run.failureCount(), 0) << reports;
        EXPECT_EQ(last.id, REPORT_FINISHED) << "the install never finished:\n" << reports;
        return;
    }
    EXPECT_TRUE(run.endsInOneFailure(fault.failureId, fault.message, fault.error)) << reports;
    // Compares the complete key list, so a surplus key fails the test just as a lacking one does.
    EXPECT_EQ(last.data.keys(), QStringList({QStringLiteral("code"), QStringLiteral("error"),
                                             QStringLiteral("message")}))
        << reports;
    // A missing or non-numeric value would convert to 0, so -1 can only come from a code that was
    // really set.
    EXPECT_EQ(last.data.value(QStringLiteral("code")).toInt(), -1) << reports;
    EXPECT_TRUE(run.reportsWithId(REPORT_FINISHED).isEmpty()) << reports;
}

// The case name becomes the last part of the test name, so names in the table must be unique and
// purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(Faults, VendorFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
