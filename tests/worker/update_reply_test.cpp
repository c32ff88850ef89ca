// The update reply. One that names no package is reported, instead of a window that waits for
// ever; a usable one hands on what the download needs.

#include <QDateTime>
#include <gtest/gtest.h>

#include "tests/worker/expected_texts.h"
#include "tests/worker/install_harness.h"
#include "worker/bkinstallthread.h"
#include "worker/update_info_step.h"

namespace {

// The body is sent as the server's whole reply, and error is compared in full with the detail the
// window receives.
struct ReplyCase {
    const char *name;
    const char *body;
    const char *error;
};

// Names the case in ctest's listing and in failure messages.
void PrintTo(const ReplyCase &param, std::ostream *out)
{
    *out << param.name;
}

// Three kinds of failure with different texts: text that is not JSON, valid JSON without a usable
// zipUrl, and an address that is not HTTPS. A top-level array is valid JSON and so belongs to the
// second kind, even though an object inside it has a good address.
const ReplyCase kReplyCases[] = {
    {"ZipUrlIsANumber", R"({"zipUrl": 5})", "更新信息中没有安装包地址"},
    {"ZipUrlIsNull", R"({"zipUrl": null})", "更新信息中没有安装包地址"},
    {"ZipUrlMissing", R"({"version": "2.0.0"})", "更新信息中没有安装包地址"},
    {"ZipUrlEmpty", R"({"zipUrl": ""})", "更新信息中没有安装包地址"},
    {"TopLevelArray", R"([{"zipUrl": "https://127.0.0.1/packages/a.zip"}])",
     "更新信息中没有安装包地址"},
    {"PlainHttpPackage", R"({"zipUrl": "http://127.0.0.1/packages/a.zip"})",
     "安装包地址不是安全的HTTPS地址"},
    {"NoSchemePackage", R"({"zipUrl": "packages/a.zip"})", "安装包地址不是安全的HTTPS地址"},
    {"NotJson", "zipUrl=https://127.0.0.1/packages/a.zip", "Json解析失败"},
    {"TruncatedJson", R"({"zipUrl": "https://127.0.0.1/pack)", "Json解析失败"},
};

class UpdateReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(UpdateReply, WithoutAUsablePackageAddressIsReportedAndNothingIsDownloaded)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    harness.stub().setUpdateBody(GetParam().body);

    const InstallRun run = harness.run();
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    // Counts every report, not just the failures, so a progress report sent before the error would
    // fail the test too. It also has to stop the test here, since first() needs a list that is not
    // empty.
    ASSERT_EQ(run.reports.size(), 1) << "the window should hear exactly one failure:\n" << reports;
    const Report &report = run.reports.first();
    EXPECT_EQ(report.id, REPORT_UPDATE_INFO) << reports;
    EXPECT_EQ(report.data.value(QStringLiteral("code")).toInt(), -1) << reports;
    EXPECT_EQ(report.data.value(QStringLiteral("message")).toString(),
              QString::fromUtf8(expected_text::kUpdateFailed))
        << reports;
    EXPECT_EQ(report.data.value(QStringLiteral("error")).toString(),
              QString::fromUtf8(GetParam().error))
        << reports;
    // The complete list of what the server was asked for: the update information once, with no
    // retry and no request for a package.
    EXPECT_EQ(harness.stub().requests(), QStringList({QStringLiteral("GET /PC/ai_updateInfo")}));
}

INSTANTIATE_TEST_SUITE_P(Replies, UpdateReply, ::testing::ValuesIn(kReplyCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UpdateReplySize, PastOneMebibyteIsRefusedWithoutReadingItWhole)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    // The package really exists on the server, so if the size check let the reply through, the
    // install could go on and the request list at the end would show it.
    const QString package = harness.addPackage(QStringLiteral("client.zip"),
                                               {{QStringLiteral("Ostrelle.exe"), "client"}});
    // A usable reply, padded past the cap: only the size can stop it.
    harness.stub().setUpdateBody(R"({"zipUrl": ")" + harness.stub().packageUrl(package).toUtf8() +
                                 R"(", "padding": ")" + QByteArray(1024 * 1024, 'x') + R"("})");

    // The padding alone is 1,048,576 bytes, so the rest of the JSON around it takes the reply past
    // one mebibyte.
    const InstallRun run = harness.run();
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    ASSERT_EQ(run.reports.size(), 1) << reports;
    EXPECT_EQ(run.reports.first().id, REPORT_UPDATE_INFO) << reports;
    EXPECT_EQ(run.reports.first().data.value(QStringLiteral("error")).toString(),
              QStringLiteral("更新信息过大"))
        << reports;
    EXPECT_EQ(harness.stub().requests(), QStringList({QStringLiteral("GET /PC/ai_updateInfo")}));
}

// What a usable reply hands on to the download, read without a thread or a server: the package's
// address, and where a differential update finds the entry table.
TEST(UpdateReplyReading, HandsOnThePackageAndWhereItsEntryTableIs)
{
    // Calls the reader directly, so each case shows how one form of reply maps to the result. A
    // relative table address is resolved against the package's own: client.zip.entries beside
    // /r/12/client.zip becomes /r/12/client.zip.entries. A table sent inside the reply arrives as
    // text, and the address then stays empty.
    const struct {
        const char *name;
        QByteArray body;
        const char *tableUrl; // empty: none
        QByteArray tableText;
    } cases[] = {
        {"a table file beside the package",
         R"({"zipUrl": "https://cdn.example/r/12/client.zip",
             "zipEntryTableUrl": "client.zip.entries"})",
         "https://cdn.example/r/12/client.zip.entries", ""},
        {"a table file on another host",
         R"({"zipUrl": "https://cdn.example/r/12/client.zip",
             "zipEntryTableUrl": "https://tables.example/12.entries"})",
         "https://tables.example/12.entries", ""},
        {"a table in the reply",
         R"({"zipUrl": "https://cdn.example/r/12/client.zip",
             "zipEntryTable": "kestrova-entry-table 1\n"})",
         "", "kestrova-entry-table 1\n"},
        // A stray byte in a member the installer does not read must not stop every install.
        {"a byte that is no UTF-8 in another member",
         "{\"zipUrl\": \"https://cdn.example/r/12/client.zip\", \"note\": \"\xff\"}", "", ""},
    };
    // Made once before the loop, so all cases are read against the same moment.
    const ReleaseFloor floor{0, QDateTime::currentDateTimeUtc()};
    for (const auto &c : cases) {
        // Fresh for each case: a table address or text left over from the case before could
        // otherwise hide a field that the reader failed to set.
        UpdateInfo info;
        StepFailure failure;
        // The failure's detail is printed with the case, because the return value alone does not
        // say why a reply was refused.
        ASSERT_TRUE(readUpdateInfo(c.body, PackageTrust(), floor, &info, &failure))
            << c.name << ": " << failure.detail.toStdString();
        EXPECT_EQ(info.zipUrl, QStringLiteral("https://cdn.example/r/12/client.zip")) << c.name;
        // An empty string gives an empty QUrl, which equals the one expected when the reply names
        // no table file. The same comparison therefore also proves that no address was made up.
        EXPECT_EQ(info.entryTableUrl, QUrl(QString::fromUtf8(c.tableUrl))) << c.name;
        EXPECT_EQ(info.entryTableText, c.tableText) << c.name;
    }
}

} // namespace
