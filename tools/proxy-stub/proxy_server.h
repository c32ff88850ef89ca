#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

// What the proxy does with the CONNECT requests it receives.
struct ProxySettings {
    // Host names the proxy resolves itself, lower case, to a loopback address: the client cannot
    // resolve them, so reaching them at all proves that the client went through the proxy.
    QHash<QString, QHostAddress> hosts;
    // Answer every CONNECT with 403 Forbidden, as a proxy does whose policy forbids the host.
    bool refuse = false;
};

// Accepts client connections on 127.0.0.1 and gives each a tunnel of its own.
class ProxyServer : public QTcpServer {
    Q_OBJECT
public:
    explicit ProxyServer(const ProxySettings &settings, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    ProxySettings m_settings;
};
