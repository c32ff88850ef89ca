// The vendor's signing tool: the key it makes is the one openssl reads, the public key it prints is
// what the build setting takes, and what it signs is what the installer accepts.

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

#include "signing/ed25519.h"

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

Result sign(const QStringList &arguments)
{
    return run(QStringLiteral(KESTROVA_SIGN_PROGRAM), arguments);
}

// The public key as openssl derives it: the last 32 bytes of its DER form.
QByteArray opensslPublicKey(const QString &privateKeyFile)
{
    const Result der =
        run(QStringLiteral(KESTROVA_OPENSSL_PROGRAM),
            {QStringLiteral("pkey"), QStringLiteral("-in"), privateKeyFile,
             QStringLiteral("-pubout"), QStringLiteral("-outform"), QStringLiteral("DER")});
    return der.out.right(32);
}

bool verifies(const QByteArray &publicKey, const QByteArray &digest, const QByteArray &signature)
{
    signing::Ed25519PublicKey key{};
    signing::Ed25519Signature bytes{};
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::copy(publicKey.cbegin(), publicKey.cend(), key.begin());
    std::copy(signature.cbegin(), signature.cend(), bytes.begin());
    return signing::verifyEd25519(key, reinterpret_cast<const unsigned char *>(digest.constData()),
                                  static_cast<size_t>(digest.size()), bytes);
}

TEST(SignTool, KeygenWritesAPrivateKeyOpensslReadsAndPrintsItsPublicKey)
{
    QTemporaryDir temp;
    const QString keyFile = temp.filePath(QStringLiteral("vendor.pem"));
    const Result made = sign({QStringLiteral("keygen"), keyFile});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QString printed = QString::fromLatin1(made.out).trimmed();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]{43}=$")).match(printed).hasMatch())
        << "not in the build setting's form: " << printed.toStdString();
    EXPECT_EQ(QByteArray::fromBase64(printed.toLatin1()), opensslPublicKey(keyFile))
        << "the printed key is not the private key's";
    QFile key(keyFile);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray pem = key.readAll();
    EXPECT_TRUE(pem.startsWith("-----BEGIN PRIVATE KEY-----\n")) << "not PKCS#8 PEM";
    EXPECT_EQ(QFileInfo(keyFile).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "others may read the private key";

    const Result again = sign({QStringLiteral("keygen"), keyFile});
    EXPECT_EQ(again.exitCode, 1) << "an existing key was overwritten";
    key.seek(0);
    EXPECT_EQ(key.readAll(), pem);
}

TEST(SignTool, SignPrintsTheMembersThatTheInstallerVerifies)
{
    QTemporaryDir temp;
    const QString package = temp.filePath(QStringLiteral("client_2.zip"));
    QFile file(package);
    const QByteArray bytes = QByteArray("PK") + QByteArray(300000, 'z');
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    // A key from the tool itself and one from openssl, as a vendor may already have it.
    const QString ownKey = temp.filePath(QStringLiteral("own.pem"));
    ASSERT_EQ(sign({QStringLiteral("keygen"), ownKey}).exitCode, 0);
    const QString opensslKey = temp.filePath(QStringLiteral("openssl.pem"));
    ASSERT_EQ(run(QStringLiteral(KESTROVA_OPENSSL_PROGRAM),
                  {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                   QStringLiteral("ed25519"), QStringLiteral("-out"), opensslKey})
                  .exitCode,
              0);

    for (const QString &keyFile : {ownKey, opensslKey}) {
        const Result signedPackage = sign({QStringLiteral("sign"), keyFile, package});
        ASSERT_EQ(signedPackage.exitCode, 0) << signedPackage.err.toStdString();
        const QJsonObject members = QJsonDocument::fromJson(signedPackage.out).object();
        EXPECT_EQ(members.keys(),
                  QStringList({QStringLiteral("zipSha256"), QStringLiteral("zipSignature")}));
        const QByteArray digest =
            QByteArray::fromHex(members.value(QStringLiteral("zipSha256")).toString().toLatin1());
        EXPECT_EQ(members.value(QStringLiteral("zipSha256")).toString(),
                  QString::fromLatin1(
                      QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        const QByteArray signature = QByteArray::fromBase64(
            members.value(QStringLiteral("zipSignature")).toString().toLatin1());
        EXPECT_TRUE(verifies(opensslPublicKey(keyFile), digest, signature))
            << "the signature does not hold for " << keyFile.toStdString();
    }
}

TEST(SignTool, RefusesWhatIsNoKeyAndWrongUsage)
{
    QTemporaryDir temp;
    const QString notAKey = temp.filePath(QStringLiteral("notes.txt"));
    QFile file(notAKey);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("no key here\n") > 0);
    file.close();
    EXPECT_EQ(sign({QStringLiteral("sign"), notAKey, notAKey}).exitCode, 1);
    EXPECT_EQ(
        sign({QStringLiteral("sign"), notAKey, temp.filePath(QStringLiteral("missing"))}).exitCode,
        1);
    EXPECT_EQ(sign({}).exitCode, 2);
    EXPECT_EQ(sign({QStringLiteral("verify"), notAKey}).exitCode, 2);
}

} // namespace
