/*
 * Turns each accepted descriptor into the server side of a TLS connection, with its exchange in
 * place before the handshake starts.
 */
#include "tools/vendor-stub/stub_server.h"

#include <QSslSocket>

#include "tools/vendor-stub/stub_exchange.h"

StubServer::StubServer(StubSite *site, const QSslCertificate &certificate, const QSslKey &key)
    : m_site(site), m_certificate(certificate), m_key(key)
{
}

void StubServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket;
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        // Nothing owns the socket yet, so it is deleted here.
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    new StubExchange(m_site, socket, this);
    socket->startServerEncryption();
}
