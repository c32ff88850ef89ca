// The vendor's signing tool: the key it makes is the one openssl reads, the public key it prints is
// what the build setting takes, and what it signs is what the installer accepts.

#include <QCryptographicHash>
#include <QDateTime>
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
#include "worker/release_statement.h"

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

bool verifies(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    signing::Ed25519PublicKey key{};
    signing::Ed25519Signature bytes{};
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::copy(publicKey.cbegin(), publicKey.cend(), key.begin());
    std::copy(signature.cbegin(), signature.cend(), bytes.begin());
    return signing::verifyEd25519(key, reinterpret_cast<const unsigned char *>(message.constData()),
                                  static_cast<size_t>(message.size()), bytes);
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

TEST(SignTool, SignPrintsAReleaseStatementAndItsSignatureOverItsExactBytes)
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

    const struct {
        QString keyFile;
        QStringList validity; // the optional DAYS argument
        int days;
    } cases[] = {{ownKey, {}, 7}, {opensslKey, {QStringLiteral("30")}, 30}};
    for (const auto &c : cases) {
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const Result signedRelease =
            sign(QStringList{QStringLiteral("sign"), c.keyFile, package, QStringLiteral("12")} +
                 c.validity);
        ASSERT_EQ(signedRelease.exitCode, 0) << signedRelease.err.toStdString();
        const QJsonObject members = QJsonDocument::fromJson(signedRelease.out).object();
        EXPECT_EQ(members.keys(),
                  QStringList({QStringLiteral("release"), QStringLiteral("releaseSignature")}));
        const QByteArray text = members.value(QStringLiteral("release")).toString().toUtf8();
        ReleaseStatement statement;
        ASSERT_TRUE(parseReleaseStatement(text, &statement)) << text.toStdString();
        EXPECT_EQ(statement.release, 12);
        EXPECT_EQ(statement.zipSize, bytes.size());
        EXPECT_EQ(statement.zipSha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        EXPECT_GE(statement.issued, before) << text.toStdString();
        EXPECT_LE(statement.issued, QDateTime::currentDateTimeUtc());
        EXPECT_EQ(statement.issued.daysTo(statement.expires), c.days) << text.toStdString();
        const QByteArray signature = QByteArray::fromBase64(
            members.value(QStringLiteral("releaseSignature")).toString().toLatin1());
        EXPECT_TRUE(verifies(opensslPublicKey(c.keyFile), text, signature))
            << "the signature does not hold for " << c.keyFile.toStdString();
    }
}

TEST(SignTool, RefusesWhatIsNoKeyAndWrongUsage)
{
    QTemporaryDir temp;
    const QString notAKey = temp.filePath(QStringLiteral("notes.txt"));
    QFile file(notAKey);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("no key here\n") > 0);
    file.close();
    const QString one = QStringLiteral("1");
    EXPECT_EQ(sign({QStringLiteral("sign"), notAKey, notAKey, one}).exitCode, 1);
    EXPECT_EQ(sign({QStringLiteral("sign"), notAKey, temp.filePath(QStringLiteral("missing")), one})
                  .exitCode,
              1);
    EXPECT_EQ(sign({}).exitCode, 2);
    EXPECT_EQ(sign({QStringLiteral("verify"), notAKey}).exitCode, 2);
    // A statement needs its release number, one that fits, and a validity of days that ends.
    const QStringList wrongNumbers[] = {{},
                                        {QStringLiteral("0")},
                                        {QStringLiteral("2147483648")},
                                        {QStringLiteral("1.5")},
                                        {one, QStringLiteral("0")},
                                        {one, QStringLiteral("367")}};
    for (const QStringList &numbers : wrongNumbers) {
        EXPECT_EQ(sign(QStringList{QStringLiteral("sign"), notAKey, notAKey} + numbers).exitCode, 2)
            << numbers.join(QLatin1Char(' ')).toStdString();
    }
}

} // namespace
