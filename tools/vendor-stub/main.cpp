// kestrova-vendor-stub: the vendor's endpoints on 127.0.0.1 for demos and end-to-end scripts.
// Prints "listening on https://127.0.0.1:PORT" once it accepts connections; SIGTERM or SIGINT end
// it with exit code 0.

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <csignal>

#include "tools/sign/package_signing.h"
#include "tools/stand-in/stand_in_program.h"
#include "tools/vendor-stub/vendor_stub.h"

namespace {

// Written by the signal handler and polled by a timer in main; volatile sig_atomic_t is the type
// the language allows a handler to store to.
volatile std::sig_atomic_t g_stopRequested = 0;

void requestStop(int)
{
    g_stopRequested = 1;
}

// What the command line yields apart from the port, which the program object keeps: the
// certificate pair goes to the stub's start, the settings are given to it before that.
struct Options {
    QString certificateFile;
    QString keyFile;
    StubSettings settings;
};

// Works in three steps: register the options, read the command line, then look up each value
// through the option object that registering returned. On false, error holds the text for the user
// and options may be partly filled.
bool parseOptions(const QCoreApplication &app, StandInProgram *program, Options *options,
                  QString *error)
{
    const QCommandLineOption packages =
        program->addOption("packages", "Folder served under /packages/.", "dir", ".");
    const QCommandLineOption package = program->addOption(
        "package", "File of the packages folder that the update information names.", "name",
        "client.zip");
    // Without a default the value is empty when the option is not given, and the update answer
    // then builds the address from the package name.
    const QCommandLineOption zipUrl = program->addOption(
        "zip-url", "zipUrl of the update information, verbatim (overrides --package).", "url");
    const QCommandLineOption events = program->addOption(
        "events", "File to append each install-event body to, one compact JSON line each.", "file");
    const QCommandLineOption cert =
        program->addOption("cert", "Server certificate (PEM).", "file", KESTROVA_TEST_SERVER_CERT);
    const QCommandLineOption key =
        program->addOption("key", "Its private key (PEM).", "file", KESTROVA_TEST_SERVER_KEY);
    // No value name is given here, so this is a flag and is asked for with isSet instead of value.
    const QCommandLineOption untrusted = program->addOption(
        "untrusted", "Serve the self-signed test certificate that no client trusts.");
    const QCommandLineOption chunked = program->addOption(
        "chunked", "Send bodies in chunked transfer coding, without Content-Length.");
    const QCommandLineOption fault = program->addOption(
        "fault",
        "Fault on one route, repeatable. route: update, package, event; fault: 404, 500, 304, "
        "html, redirect, redirect-insecure, redirect-dangling, hang, reset, short, trickle, none; "
        "with --sign-key on update: bad-digest, bad-signature, unsigned, expired; on package: "
        "redirect-other-host, cut-once, cut-always, stall-once, ignore-range, wrong-range-start, "
        "swap-on-resume, swap-keeping-etag, replaced-after-first (with --swap-package), "
        "no-ranges, range-200-after-first, damage-span.",
        "route:fault");
    const QCommandLineOption trickle = program->addOption(
        "trickle-ms", "Pause between the ten pieces of a trickled body.", "msecs", "200");
    const QCommandLineOption cutAfter = program->addOption(
        "cut-after",
        "Bytes of a package answer's body after which the cut and stall faults end it; 0 for half "
        "of it.",
        "bytes", "0");
    const QCommandLineOption noEtag =
        program->addOption("no-etag", "Package answers carry no ETag.");
    const QCommandLineOption noLastModified =
        program->addOption("no-last-modified", "Package answers carry no Last-Modified.");
    const QCommandLineOption signKey = program->addOption(
        "sign-key",
        "Ed25519 private key (PKCS#8 PEM, as kestrova-sign keygen writes it): the update "
        "information carries the package's release statement and its signature.",
        "file");
    const QCommandLineOption release = program->addOption(
        "release", "Release number of the statement that --sign-key makes.", "number", "1");
    const QCommandLineOption swapPackage = program->addOption(
        "swap-package",
        "File of the packages folder that the swap faults serve after the cut, and "
        "replaced-after-first after the first answer.",
        "name");
    // Has to follow the last addOption, because the parser ends the program on an option it does
    // not know, and has to come before the first value is looked up.
    if (!program->readCommandLine(app, error))
        return false;

    const QCommandLineParser &parser = program->parser();
    bool ok = false;
    // A text that is no number converts to 0, which is itself an accepted pause, so only ok tells
    // the two apart.
    options->settings.trickleIntervalMs = parser.value(trickle).toInt(&ok);
    if (!ok || options->settings.trickleIntervalMs < 0) {
        *error = QStringLiteral("--trickle-ms takes a number of milliseconds");
        return false;
    }
    // 0 is let through because it stands for half of the body; only negative numbers and text are
    // refused.
    options->settings.cutAfterBytes = parser.value(cutAfter).toLongLong(&ok);
    if (!ok || options->settings.cutAfterBytes < 0) {
        *error = QStringLiteral("--cut-after takes a number of bytes");
        return false;
    }
    // Checked at both ends: 0 parses well but is refused, as is a number above
    // kHighestReleaseNumber.
    options->settings.releaseNumber = parser.value(release).toLongLong(&ok);
    if (!ok || options->settings.releaseNumber < 1 ||
        options->settings.releaseNumber > kHighestReleaseNumber) {
        *error = QStringLiteral("--release takes a release number from 1 to %1")
                     .arg(kHighestReleaseNumber);
        return false;
    }
    options->settings.swapPackageName = parser.value(swapPackage);
    options->settings.sendEtag = !parser.isSet(noEtag);
    options->settings.sendLastModified = !parser.isSet(noLastModified);
    // The flag replaces certificate and key together and wins over --cert and --key; changing just
    // one of them would leave a key that does not belong to the certificate.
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
        // Signing an empty statement tries the key out at start-up, so that a wrong file is
        // reported here and not at the first update request. The probe's result is thrown away.
        QFile keyFile(parser.value(signKey));
        SignedRelease probe;
        if (!keyFile.open(QIODevice::ReadOnly) ||
            !signRelease(keyFile.readAll(), ReleaseStatement(), &probe)) {
            *error = QStringLiteral("--sign-key %1 holds no Ed25519 private key")
                         .arg(parser.value(signKey));
            return false;
        }
        // The trial has read the file to its end. Without going back, the second read would return
        // nothing, and an empty key makes the stub answer without a signature.
        keyFile.seek(0);
        options->settings.signingKeyPem = keyFile.readAll();
    }
    // The option may be repeated: update:404 and package:cut-once give each of the two routes its
    // own fault. They are applied in the order given, and the first unknown one stops the start.
    for (const QString &text : parser.values(fault)) {
        StubRoute route;
        StubFault routeFault;
        if (!parseStubRouteFault(text, &route, &routeFault)) {
            *error = QStringLiteral("unknown --fault %1").arg(text);
            return false;
        }
        options->settings.setFault(route, routeFault);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    StandInProgram program(QStringLiteral("kestrova-vendor-stub"),
                           QStringLiteral("Local HTTPS stand-in for the vendor's update, package "
                                          "and install-event endpoints."));
    Options options;
    QString error;
    if (!parseOptions(app, &program, &options, &error))
        return program.refuseCommandLine(error);

    VendorStub stub;
    // Set before the server starts, so that the first request already meets these settings.
    stub.setSettings(options.settings);
    if (!stub.start(options.certificateFile, options.keyFile, program.port()))
        return program.failToListen(stub.errorString());

    // Installed before serve prints its line, so a script that sends a signal as soon as it reads
    // the line still gets the orderly end.
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    // A signal handler may only set a flag; the event loop looks at it.
    QTimer stopWatch;
    // The timer fires only inside the event loop. A signal that arrives before the loop runs stays
    // in the flag until the first tick, and quit makes the loop return 0, which becomes the exit
    // code.
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
        if (g_stopRequested)
            QCoreApplication::quit();
    });
    // The interval bounds the delay: a signal is acted on about 50 ms later at most while the loop
    // is idle.
    stopWatch.start(50);

    return program.serve(stub.origin());
}
