// The package is saved next to the installer under the last segment of its address. A segment that
// Windows could not store there is refused before any request: the file would land outside the
// installer's folder, under another name, in a device, or nowhere.

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include "tests/worker/expected_texts.h"
#include "tests/worker/install_harness.h"
#include "worker/bkinstallthread.h"

namespace {

struct NameCase {
    const char *name;
    const char *pathAfterOrigin;
};

// Names the case in ctest's listing and in failure messages.
void PrintTo(const NameCase &param, std::ostream *out)
{
    *out << param.name;
}

const NameCase kUnusableNames[] = {
    {"EndsInSlash", "/packages/"},
    {"Dot", "/packages/."},
    {"DotDot", "/packages/.."},
    {"Backslash", "/packages/..\\..\\escape.zip"},
    {"ControlCharacter", "/packages/client\t.zip"},
    {"QueryString", "/packages/client.zip?version=2"},
    {"AlternateStream", "/packages/client.zip:stream"},
    {"DeviceName", "/packages/CON"},
    {"DeviceNameWithExtension", "/packages/nul.zip"},
    {"DeviceNameInLowerCaseWithTwoExtensions", "/packages/com1.tar.gz"},
    {"DeviceNameWithSpaceBeforeTheExtension", "/packages/LPT9 .zip"},
    {"ConsoleDevice", "/packages/CONOUT$.zip"},
    {"PortZeroDevice", "/packages/lpt0.zip"},
    {"TrailingDot", "/packages/client.zip."},
    {"TrailingSpace", "/packages/client.zip "},
};

class PackageName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PackageName, ThatCannotBeStoredIsRefusedWithoutARequest)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    harness.stub().setZipUrl(harness.stub().origin() +
                             QString::fromUtf8(GetParam().pathAfterOrigin));

    const InstallRun run = harness.run();
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    ASSERT_EQ(run.reports.size(), 1) << reports;
    EXPECT_EQ(run.reports.first().id, REPORT_DOWNLOAD) << reports;
    EXPECT_EQ(run.reports.first().data.value(QStringLiteral("message")).toString(),
              QString::fromUtf8(expected_text::kCreateFailed))
        << reports;
    EXPECT_EQ(run.reports.first().data.value(QStringLiteral("error")).toString(),
              QString::fromUtf8(expected_text::kWriteFailed))
        << reports;
    EXPECT_EQ(harness.stub().requests(), QStringList({QStringLiteral("GET /PC/ai_updateInfo")}))
        << "the package was requested although it could not be saved";
    EXPECT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + "/../../escape.zip"));
}

INSTANTIATE_TEST_SUITE_P(Names, PackageName, ::testing::ValuesIn(kUnusableNames),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
