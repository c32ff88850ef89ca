// kestrova-vendor-stub: the vendor's endpoints on 127.0.0.1 for demos and end-to-end scripts.
// Prints "listening on https://127.0.0.1:PORT" once it accepts connections; SIGTERM or SIGINT end
// it with exit code 0.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <csignal>

#include "tools/sign/package_signing.h"
#include "tools/vendor-stub/vendor_stub.h"

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

void requestStop(int)
{
    g_stopRequested = 1;
}

struct Options {
    quint16 port = 0;
    QString certificateFile;
    QString keyFile;
    StubSettings settings;
};

bool parseOptions(const QCoreApplication &app, Options *options, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local HTTPS stand-in for the vendor's update, "
                                                    "package and install-event endpoints."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port on 127.0.0.1; 0 picks a free one."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption packages(QStringLiteral("packages"),
                                      QStringLiteral("Folder served under /packages/."),
                                      QStringLiteral("dir"), QStringLiteral("."));
    const QCommandLineOption package(
        QStringLiteral("package"),
        QStringLiteral("File of the packages folder that the update information names."),
        QStringLiteral("name"), QStringLiteral("client.zip"));
    const QCommandLineOption zipUrl(QStringLiteral("zip-url"),
                                    QStringLiteral("zipUrl of the update information, verbatim "
                                                   "(overrides --package)."),
                                    QStringLiteral("url"));
    const QCommandLineOption events(
        QStringLiteral("events"),
        QStringLiteral("File to append each install-event body to, one compact JSON line each."),
        QStringLiteral("file"));
    const QCommandLineOption cert(
        QStringLiteral("cert"), QStringLiteral("Server certificate (PEM)."), QStringLiteral("file"),
        QStringLiteral(KESTROVA_TEST_SERVER_CERT));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Its private key (PEM)."),
                                 QStringLiteral("file"), QStringLiteral(KESTROVA_TEST_SERVER_KEY));
    const QCommandLineOption untrusted(
        QStringLiteral("untrusted"),
        QStringLiteral("Serve the self-signed test certificate that no client trusts."));
    const QCommandLineOption chunked(
        QStringLiteral("chunked"),
        QStringLiteral("Send bodies in chunked transfer coding, without Content-Length."));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Fault on one route, repeatable. route: update, package, event; fault: "
                       "404, 500, 304, html, redirect, redirect-insecure, redirect-dangling, hang, "
                       "reset, short, trickle, none; with --sign-key on update: bad-digest, "
                       "bad-signature, unsigned; on package: redirect-other-host, cut-once, "
                       "cut-always, stall-once, ignore-range, wrong-range-start."),
        QStringLiteral("route:fault"));
    const QCommandLineOption cutAfter(
        QStringLiteral("cut-after"),
        QStringLiteral("Bytes of a package answer's body after which the cut and stall faults "
                       "end it; 0 for half of it."),
        QStringLiteral("bytes"), QStringLiteral("0"));
    const QCommandLineOption noEtag(QStringLiteral("no-etag"),
                                    QStringLiteral("Package answers carry no ETag."));
    const QCommandLineOption noLastModified(
        QStringLiteral("no-last-modified"),
        QStringLiteral("Package answers carry no Last-Modified."));
    const QCommandLineOption signKey(
        QStringLiteral("sign-key"),
        QStringLiteral("Ed25519 private key (PKCS#8 PEM, as kestrova-sign keygen writes it): the "
                       "update information carries the package's zipSha256 and zipSignature."),
        QStringLiteral("file"));
    const QCommandLineOption trickle(QStringLiteral("trickle-ms"),
                                     QStringLiteral("Pause between the ten pieces of a trickled "
                                                    "body."),
                                     QStringLiteral("msecs"), QStringLiteral("200"));
    parser.addOptions({port, packages, package, zipUrl, events, cert, key, untrusted, chunked,
                       fault, trickle, cutAfter, noEtag, noLastModified, signKey});
    parser.process(app);

    bool ok = false;
    const uint portNumber = parser.value(port).toUInt(&ok);
    if (!ok || portNumber > 65535) {
        *error = QStringLiteral("--port takes a number from 0 to 65535");
        return false;
    }
    options->port = static_cast<quint16>(portNumber);
    options->settings.trickleIntervalMs = parser.value(trickle).toInt(&ok);
    if (!ok || options->settings.trickleIntervalMs < 0) {
        *error = QStringLiteral("--trickle-ms takes a number of milliseconds");
        return false;
    }
    options->settings.cutAfterBytes = parser.value(cutAfter).toLongLong(&ok);
    if (!ok || options->settings.cutAfterBytes < 0) {
        *error = QStringLiteral("--cut-after takes a number of bytes");
        return false;
    }
    options->settings.sendEtag = !parser.isSet(noEtag);
    options->settings.sendLastModified = !parser.isSet(noLastModified);
    options->certificateFile =
        parser.isSet(untrusted) ? QStringLiteral(KESTROVA_TEST_UNTRUSTED_CERT) : parser.value(cert);
    options->keyFile =
        parser.isSet(untrusted) ? QStringLiteral(KESTROVA_TEST_UNTRUSTED_KEY) : parser.value(key);
    options->settings.packageFolder = parser.value(packages);
    options->settings.packageName = parser.value(package);
    options->settings.zipUrl = parser.value(zipUrl);
    options->settings.eventLogFile = parser.value(events);
    options->settings.chunked = parser.isSet(chunked);
    if (parser.isSet(signKey)) {
        QFile keyFile(parser.value(signKey));
        PackageSignature probe;
        if (!keyFile.open(QIODevice::ReadOnly) ||
            !signPackageDigest(keyFile.readAll(), QByteArray(32, '\0'), &probe)) {
            *error = QStringLiteral("--sign-key %1 holds no Ed25519 private key")
                         .arg(parser.value(signKey));
            return false;
        }
        keyFile.seek(0);
        options->settings.signingKeyPem = keyFile.readAll();
    }
    for (const QString &text : parser.values(fault)) {
        StubRoute route;
        StubFault routeFault;
        if (!parseStubRouteFault(text, &route, &routeFault)) {
            *error = QStringLiteral("unknown --fault %1").arg(text);
            return false;
        }
        options->settings.faults[static_cast<int>(route)] = routeFault;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrova-vendor-stub"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    Options options;
    QString error;
    if (!parseOptions(app, &options, &error)) {
        err << "kestrova-vendor-stub: " << error << Qt::endl;
        return 2;
    }

    VendorStub stub;
    stub.setSettings(options.settings);
    if (!stub.start(options.certificateFile, options.keyFile, options.port)) {
        err << "kestrova-vendor-stub: " << stub.errorString() << Qt::endl;
        return 1;
    }

    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    // A signal handler may only set a flag; the event loop looks at it.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
        if (g_stopRequested) {
            QCoreApplication::quit();
        }
    });
    stopWatch.start(50);

    out << "listening on " << stub.origin() << Qt::endl;
    return app.exec();
}
