// Every request to the vendor insists on TLS 1.2 or later. The TLS library of this machine refuses
// older versions by its own configuration already, so no server here could show the difference:
// the request's own setting is what a machine with a laxer library relies on.

#include <QSslConfiguration>
#include <gtest/gtest.h>

#include "worker/vendor_request.h"

namespace {

TEST(VendorRequest, DemandsTls12OrLaterAndKeepsTheTrustedCertificates)
{
    const QNetworkRequest request =
        vendorRequest(QStringLiteral("https://127.0.0.1/PC/ai_updateInfo"), 60000);
    const QSslConfiguration tls = request.sslConfiguration();
    EXPECT_EQ(tls.protocol(), QSsl::TlsV1_2OrLater) << "an older TLS version would be accepted";
    EXPECT_EQ(tls.caCertificates(), QSslConfiguration::defaultConfiguration().caCertificates())
        << "the request lost the certificates the installer trusts";
    EXPECT_EQ(tls.peerVerifyMode(), QSslSocket::AutoVerifyPeer);
}

} // namespace
