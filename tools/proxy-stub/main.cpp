// kestrova-proxy-stub: an HTTP proxy on 127.0.0.1 that tunnels CONNECT requests. Prints
// "listening on http://127.0.0.1:PORT" once it accepts connections, then every request line it
// receives ("CONNECT vendor.kestrova.test:47631 HTTP/1.1"), one a line.

#include "tools/proxy-stub/proxy_server.h"

#include <QCoreApplication>

#include "tools/stand-in/stand_in_program.h"

namespace {

// The options are registered before readCommandLine runs and their values are read back
// afterwards. On failure settings may already hold some of the hosts.
bool parseOptions(const QCoreApplication &app, StandInProgram *program, ProxySettings *settings,
                  QString *error)
{
    const QCommandLineOption resolve = program->addOption(
        "resolve", "A host name that only the proxy resolves, to a literal address; repeatable.",
        "name=address");
    const QCommandLineOption refuse =
        program->addOption("refuse", "Answer every CONNECT with 403 Forbidden.");
    if (!program->readCommandLine(app, error))
        return false;

    const QCommandLineParser &parser = program->parser();
    for (const QString &entry : parser.values(resolve)) {
        const int equals = entry.indexOf(QLatin1Char('='));
        QHostAddress address;
        if (equals <= 0 || !address.setAddress(entry.mid(equals + 1))) {
            *error = QStringLiteral("--resolve takes name=address, got %1").arg(entry);
            return false;
        }
        // Stored in lower case because ProxyTunnel lowers the requested host before its lookup. A
        // repeated name keeps the address inserted last.
        settings->hosts.insert(entry.left(equals).toLower(), address);
    }
    settings->refuse = parser.isSet(refuse);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    StandInProgram program(
        QStringLiteral("kestrova-proxy-stub"),
        QStringLiteral("Local HTTP proxy that tunnels CONNECT requests to loopback."));
    ProxySettings settings;
    QString error;
    if (!parseOptions(app, &program, &settings, &error))
        return program.refuseCommandLine(error);

    ProxyServer server(settings);
    // The server must be listening before serve is given the address, or a client could be told of
    // a port that refuses it.
    if (!server.listen(QHostAddress::LocalHost, program.port()))
        return program.failToListen(server.errorString());
    // The port comes from the server, not from the option: for port 0 the system picks a free one.
    return program.serve(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
}
