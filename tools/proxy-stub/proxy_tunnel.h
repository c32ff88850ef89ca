#pragma once

#include <QByteArray>
#include <QObject>

#include "tools/proxy-stub/proxy_server.h"

class QTcpSocket;

// One client connection: reads the CONNECT request, connects to the host it names and then copies
// bytes both ways until either side closes. Every request line is printed to standard output, so
// that a test can tell which hosts the client asked for.
class ProxyTunnel : public QObject {
    Q_OBJECT
public:
    ProxyTunnel(QTcpSocket *client, const ProxySettings &settings, QObject *parent);

private:
    void onClientReadyRead();
    void handleRequest(const QByteArray &requestLine);
    void onUpstreamConnected();
    void answerAndClose(const QByteArray &status);
    void relay(QTcpSocket *from, QTcpSocket *to);
    void onSideClosed();

    QTcpSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    const ProxySettings m_settings;
    QByteArray m_head;
    bool m_tunnelOpen = false;
};
