// Trusting the build's extra CA certificates beside the system's, with verification left on,
// shown by real TLS handshakes on 127.0.0.1.

#include "platform/tls_trust.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The build passes this folder in as a string literal. It holds the certificates and keys the
// tests load by name.
const QString kFixtures = QStringLiteral(KESTROVA_PLATFORM_FIXTURES);

// Answers each connection with a TLS handshake using one certificate. A certificate file that
// yields nothing gives a null certificate through value(0), so the handshake fails instead of the
// constructor.
class TlsServer : public QTcpServer {
public:
    TlsServer(const QString &certificateFile, const QString &keyFile)
        : m_certificate(QSslCertificate::fromPath(certificateFile).value(0))
    {
        QFile key(keyFile);
        if (key.open(QIODevice::ReadOnly))
            m_key = QSslKey(&key, QSsl::Rsa);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The server owns the socket and deletes it when it is destroyed itself. Certificate and
        // key are set before encryption starts, because the handshake presents them.
        auto *socket = new QSslSocket(this);
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setSocketDescriptor(descriptor);
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// Connects with the default configuration, as every request of the program does.
bool handshakeSucceeds(const QString &serverName)
{
    // Server and client share this thread, so neither side of the handshake advances until the
    // wait below runs the event loop.
    TlsServer server(kFixtures + "/" + serverName + ".pem", kFixtures + "/" + serverName + ".key");
    if (!server.listen(QHostAddress::LocalHost))
        return false;
    QSslSocket client;
    // Both spies are attached before connecting, so that no early signal is missed.
    QSignalSpy encrypted(&client, &QSslSocket::encrypted);
    QSignalSpy failed(&client, &QSslSocket::errorOccurred);
    client.connectToHostEncrypted("127.0.0.1", server.serverPort());
    // Stops at whichever signal comes first. If neither comes within ten seconds, the handshake
    // counts as failed.
    const bool ended =
        QTest::qWaitFor([&] { return !encrypted.isEmpty() || !failed.isEmpty(); }, 10000);
    return ended && !encrypted.isEmpty();
}

// Looks at the default configuration, the one new sockets start from. An empty list counts as
// trusted.
bool trustsEveryOneOf(const QList<QSslCertificate> &certificates)
{
    const QList<QSslCertificate> trusted =
        QSslConfiguration::defaultConfiguration().caCertificates();
    for (const QSslCertificate &certificate : certificates)
        if (!trusted.contains(certificate))
            return false;
    return true;
}

} // namespace

TEST(TlsTrust, BuildCaIsTrustedBesideTheSystemCas)
{
    // Changes the default configuration of the whole process, so the effect outlasts this test.
    applyBuildTrust();
    EXPECT_TRUE(handshakeSucceeds("server"))
        << "the installer could not reach a vendor host signed by the build's CA";
    EXPECT_TRUE(trustsEveryOneOf(QSslConfiguration::systemCaCertificates()))
        << "the system's CAs were dropped: the real vendor host would be refused";
}

TEST(TlsTrust, VerificationStaysOn)
{
    applyBuildTrust();
    // Same client and same steps as the successful handshake; only the certificate differs, so its
    // refusal shows that verification still decides.
    EXPECT_FALSE(handshakeSucceeds("stranger"))
        << "a host whose certificate no trusted CA signed was accepted";
}

TEST(TlsTrust, ExtraFileCountsItsCertificatesOnce)
{
    const QString file = kFixtures + "/two_cas.pem";
    EXPECT_EQ(trustExtraCaCertificates(file), 2);
    const int trustedCount = QSslConfiguration::defaultConfiguration().caCertificates().size();
    // The result counts the certificates in the file, not those newly added: it is 2 again
    // although the trusted list keeps its size.
    EXPECT_EQ(trustExtraCaCertificates(file), 2);
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates().size(), trustedCount)
        << "trusting the same file twice listed its CAs twice";
    EXPECT_TRUE(trustsEveryOneOf(QSslCertificate::fromPath(file)));
    EXPECT_TRUE(trustsEveryOneOf(QSslConfiguration::systemCaCertificates()));

    // A missing file yields 0 and leaves the trusted list at the size it had.
    EXPECT_EQ(trustExtraCaCertificates(kFixtures + "/missing.pem"), 0);
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates().size(), trustedCount);
}
