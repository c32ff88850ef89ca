// The worker's tests run a real event loop, trust the test CA like a test build of the installer,
// and talk HTTPS to a stand-in on 127.0.0.1 only.

#include <QCoreApplication>
#include <cstdio>
#include <gtest/gtest.h>

#include "platform/tls_trust.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (platform::trustExtraCaCertificates(QStringLiteral(KESTROVA_TEST_CA_FILE)) == 0) {
        std::fprintf(stderr, "cannot trust the test CA %s\n", KESTROVA_TEST_CA_FILE);
        return 1;
    }
    return RUN_ALL_TESTS();
}
