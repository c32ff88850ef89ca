// kestrova-sign: the vendor's signing of client packages.
//
//   kestrova-sign keygen PRIVATE.pem         writes a new Ed25519 private key (PKCS#8 PEM, readable
//                                            by its owner only) and prints its public key, the
//                                            value of the build setting KESTROVA_PACKAGE_KEY
//   kestrova-sign sign PRIVATE.pem PACKAGE   prints {"zipSha256": ..., "zipSignature": ...}, the
//   two
//                                            members that go beside zipUrl in the update
//                                            information
//
// Exit codes: 0 done, 1 a file could not be read or written, 2 wrong usage.

#include <QByteArray>
#include <QCoreApplication>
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
             "       kestrova-sign sign PRIVATE.pem PACKAGE.zip"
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

int sign(const QString &keyFile, const QString &packageFile)
{
    QFile key(keyFile);
    if (!key.open(QIODevice::ReadOnly)) {
        err() << "kestrova-sign: cannot read " << keyFile << Qt::endl;
        return 1;
    }
    const QByteArray sha256 = sha256OfFile(packageFile);
    if (sha256.isEmpty()) {
        err() << "kestrova-sign: cannot read " << packageFile << Qt::endl;
        return 1;
    }
    PackageSignature signature;
    if (!signPackageDigest(key.readAll(), sha256, &signature)) {
        err() << "kestrova-sign: " << keyFile << " holds no unencrypted Ed25519 private key"
              << Qt::endl;
        return 1;
    }
    out() << QJsonDocument(signature.members()).toJson(QJsonDocument::Indented);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("keygen"))
        return keygen(args[1]);
    if (args.size() == 3 && args[0] == QLatin1String("sign"))
        return sign(args[1], args[2]);
    return usage();
}
