// The stand-in as scripts drive it: it names its port, serves, records events and ends cleanly.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/tls_trust.h"

namespace {

struct Answer {
    int status = 0;
    QByteArray body;
};

// A null postBody means GET, anything else means POST; an empty but non-null array would still be
// posted. If no HTTP response arrives, for instance after the ten-second timeout, the status
// attribute is invalid and converts to 0.
Answer fetch(const QString &url, const QByteArray &postBody = QByteArray())
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(10000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply =
        postBody.isNull() ? manager.get(request) : manager.post(request, postBody);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Status and body have to be copied out before the reply is deleted.
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  reply->readAll()};
    delete reply;
    return answer;
}

class StubProgram {
public:
    explicit StubProgram(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(KESTROVA_VENDOR_STUB_PROGRAM), arguments);
    }
    // A failed ASSERT leaves the test early, so the process may still be running here; killing it
    // keeps a server from outliving its test.
    ~StubProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The origin from the "listening on" line, or empty.
    QString waitForOrigin()
    {
        // Returns false after ten seconds without output, or when the process ends silently.
        // Reading consumes the output, so call this once per process.
        if (!m_process.waitForReadyRead(10000))
            return QString();
        // The closing newline is part of the pattern, so a line that has only partly arrived gives
        // an empty origin instead of a truncated port.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^listening on (https://127\\.0\\.0\\.1:\\d+)\\n"))
                .match(QString::fromUtf8(m_process.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1) : QString();
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

TEST(VendorStubProgram, ServesTheVendorEndpointsAndEndsCleanlyOnSigterm)
{
    // Declared before the stub, so the stub is destroyed first and the directory it serves from is
    // removed afterwards.
    QTemporaryDir temp;
    QFile package(temp.filePath(QStringLiteral("client.zip")));
    ASSERT_TRUE(package.open(QIODevice::WriteOnly) && package.write("PK package bytes") == 16);
    package.close();
    const QString eventsFile = temp.filePath(QStringLiteral("events.jsonl"));

    // Port 0 leaves the choice of a free port to the system, which is why the origin must be read
    // from the output.
    StubProgram stub({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--packages"),
                      temp.path(), QStringLiteral("--package"), QStringLiteral("client.zip"),
                      QStringLiteral("--events"), eventsFile});
    const QString origin = stub.waitForOrigin();
    ASSERT_FALSE(origin.isEmpty())
        << "no listening line; stderr: " << stub.process().readAllStandardError().toStdString();

    const Answer update = fetch(origin + QStringLiteral("/PC/ai_updateInfo"));
    EXPECT_EQ(update.status, 200);
    const QString zipUrl =
        QJsonDocument::fromJson(update.body).object().value(QStringLiteral("zipUrl")).toString();
    EXPECT_EQ(zipUrl, origin + QStringLiteral("/packages/client.zip"));
    EXPECT_EQ(fetch(zipUrl).body, "PK package bytes");
    // The body is sent indented over several lines, yet the file must hold it as one compact line,
    // one event per line.
    EXPECT_EQ(fetch(origin + QStringLiteral("/api/v1/nimbral_pc/openapi/event_invoke"),
                    "{\n    \"event\": \"install\"\n}\n")
                  .status,
              200);
    // Read while the stub is still running, so the event must be in the file by the time the
    // request was answered.
    QFile events(eventsFile);
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    EXPECT_EQ(events.readAll(), "{\"event\":\"install\"}\n");

    stub.process().terminate();
    ASSERT_TRUE(stub.process().waitForFinished(10000)) << "SIGTERM did not end the stand-in";
    // A process that SIGTERM simply kills counts as CrashExit, so NormalExit proves that the stub
    // handled the signal.
    EXPECT_EQ(stub.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(stub.process().exitCode(), 0);
}

TEST(VendorStubProgram, AppliesFaultsFromTheCommandLineAndRefusesUnknownOnes)
{
    StubProgram stub({QStringLiteral("--fault"), QStringLiteral("update:500")});
    const QString origin = stub.waitForOrigin();
    ASSERT_FALSE(origin.isEmpty());
    EXPECT_EQ(fetch(origin + QStringLiteral("/PC/ai_updateInfo")).status, 500);

    // This process is expected to end by itself: exit code 2, with the rejected argument repeated
    // on stderr.
    StubProgram wrong({QStringLiteral("--fault"), QStringLiteral("update:teapot")});
    ASSERT_TRUE(wrong.process().waitForFinished(10000));
    EXPECT_EQ(wrong.process().exitCode(), 2);
    EXPECT_TRUE(wrong.process().readAllStandardError().contains("update:teapot"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    platform::trustExtraCaCertificates(QStringLiteral(KESTROVA_TEST_CA_FILE));
    return RUN_ALL_TESTS();
}
