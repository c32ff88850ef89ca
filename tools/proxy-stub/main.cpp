// kestrova-proxy-stub: an HTTP proxy on 127.0.0.1 that tunnels CONNECT requests. Prints
// "listening on http://127.0.0.1:PORT" once it accepts connections, then every request line it
// receives ("CONNECT vendor.kestrova.test:47631 HTTP/1.1"), one a line.

#include "tools/proxy-stub/proxy_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

bool parseOptions(const QCoreApplication &app, quint16 *port, ProxySettings *settings,
                  QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local HTTP proxy that tunnels CONNECT requests to loopback."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1; 0 picks a free one."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption resolve(
        QStringLiteral("resolve"),
        QStringLiteral("A host name that only the proxy resolves, to a literal address; "
                       "repeatable."),
        QStringLiteral("name=address"));
    const QCommandLineOption refuse(QStringLiteral("refuse"),
                                    QStringLiteral("Answer every CONNECT with 403 Forbidden."));
    parser.addOptions({portOption, resolve, refuse});
    parser.process(app);

    bool ok = false;
    const uint portNumber = parser.value(portOption).toUInt(&ok);
    if (!ok || portNumber > 65535) {
        *error = QStringLiteral("--port takes a number from 0 to 65535");
        return false;
    }
    *port = static_cast<quint16>(portNumber);
    for (const QString &entry : parser.values(resolve)) {
        const int equals = entry.indexOf(QLatin1Char('='));
        QHostAddress address;
        if (equals <= 0 || !address.setAddress(entry.mid(equals + 1))) {
            *error = QStringLiteral("--resolve takes name=address, got %1").arg(entry);
            return false;
        }
        settings->hosts.insert(entry.left(equals).toLower(), address);
    }
    settings->refuse = parser.isSet(refuse);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrova-proxy-stub"));
    QTextStream err(stderr);

    quint16 port = 0;
    ProxySettings settings;
    QString error;
    if (!parseOptions(app, &port, &settings, &error)) {
        err << "kestrova-proxy-stub: " << error << Qt::endl;
        return 2;
    }
    ProxyServer server(settings);
    if (!server.listen(QHostAddress::LocalHost, port)) {
        err << "kestrova-proxy-stub: " << server.errorString() << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "listening on http://127.0.0.1:" << server.serverPort() << Qt::endl;
    return app.exec();
}
