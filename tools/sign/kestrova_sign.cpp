// kestrova-sign: the vendor's signing of client releases.
//
//   kestrova-sign keygen PRIVATE.pem
//       writes a new Ed25519 private key (PKCS#8 PEM, readable by its owner only) and prints its
//       public key, the value of the build setting KESTROVA_PACKAGE_KEY
//   kestrova-sign sign PRIVATE.pem PACKAGE RELEASE [DAYS]
//       prints {"release": ..., "releaseSignature": ...}: the package's release statement (release
//       number RELEASE, its size and SHA-256, issued now, expiring DAYS days later, 7 unless
//       given) and its signature, the two members that go beside zipUrl in the update information
//
// Exit codes: 0 done, 1 a file could not be read or written, 2 wrong usage.

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>
#include <QTextStream>
#include <string>

#include "platform/fs.h"
#include "signing/ed25519.h"
#include "tools/sign/package_signing.h"

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usage()
{
    err() << "usage: kestrova-sign keygen PRIVATE.pem\n"
             "       kestrova-sign sign PRIVATE.pem PACKAGE.zip RELEASE [DAYS]\n"
             "RELEASE: the release number, 1 to "
          << kHighestReleaseNumber << ", higher for every newer release; DAYS: 1 to 366"
          << Qt::endl;
    return 2;
}

int keygen(const QString &keyFile)
{
    std::string pem;
    signing::Ed25519PublicKey publicKey{};
    if (!signing::generateEd25519Key(&pem, &publicKey)) {
        err() << "kestrova-sign: the crypto library could not make a key" << Qt::endl;
        return 1;
    }
    // Never over an existing key, which may be the one that signed every release so far.
    bool nameTaken = false;
    platform::FileHandle *file = platform::createNewFile(keyFile.toStdU16String(), &nameTaken);
    if (!file) {
        err() << "kestrova-sign: cannot create " << keyFile
              << (nameTaken ? " (it exists already)" : "") << Qt::endl;
        return 1;
    }
    const bool written = platform::writeFile(file, pem.data(), pem.size());
    if (!platform::closeFile(file) || !written) {
        err() << "kestrova-sign: cannot write " << keyFile << Qt::endl;
        return 1;
    }
    out() << publicKeyText(QByteArray(reinterpret_cast<const char *>(publicKey.data()),
                                      static_cast<int>(publicKey.size())))
          << Qt::endl;
    return 0;
}

int sign(const QString &keyFile, const QString &packageFile, qint64 release, int validDays)
{
    QFile key(keyFile);
    if (!key.open(QIODevice::ReadOnly)) {
        err() << "kestrova-sign: cannot read " << keyFile << Qt::endl;
        return 1;
    }
    ReleaseStatement statement;
    if (!statementForPackage(packageFile, release, QDateTime::currentDateTimeUtc(), validDays,
                             &statement)) {
        err() << "kestrova-sign: cannot read " << packageFile << Qt::endl;
        return 1;
    }
    SignedRelease signedRelease;
    if (!signRelease(key.readAll(), statement, &signedRelease)) {
        err() << "kestrova-sign: " << keyFile << " holds no unencrypted Ed25519 private key"
              << Qt::endl;
        return 1;
    }
    out() << QJsonDocument(signedRelease.members()).toJson(QJsonDocument::Indented);
    return 0;
}

// A whole number from lowest to highest, or -1.
qint64 numberArgument(const QString &text, qint64 lowest, qint64 highest)
{
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok && number >= lowest && number <= highest ? number : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("keygen"))
        return keygen(args[1]);
    if ((args.size() == 4 || args.size() == 5) && args[0] == QLatin1String("sign")) {
        constexpr int kDefaultValidDays = 7;
        const qint64 release = numberArgument(args[3], 1, kHighestReleaseNumber);
        const qint64 days = args.size() == 5 ? numberArgument(args[4], 1, 366) : kDefaultValidDays;
        if (release < 0 || days < 0)
            return usage();
        return sign(args[1], args[2], release, static_cast<int>(days));
    }
    return usage();
}
