/*
 * Wraps each accepted socket in a ProxyTunnel, which handles the connection from there on.
 */
#include "tools/proxy-stub/proxy_server.h"

#include "tools/proxy-stub/proxy_tunnel.h"

#include <QTcpSocket>

ProxyServer::ProxyServer(const ProxySettings &settings, QObject *parent)
    : QTcpServer(parent), m_settings(settings)
{
}

void ProxyServer::incomingConnection(qintptr socketDescriptor)
{
    auto *client = new QTcpSocket;
    if (!client->setSocketDescriptor(socketDescriptor)) {
        delete client;
        return;
    }
    // Nobody keeps this pointer: the tunnel deletes itself once both sides are closed.
    new ProxyTunnel(client, m_settings, this);
}
