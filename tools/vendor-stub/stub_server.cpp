#include "tools/vendor-stub/stub_server.h"

#include <QSslSocket>

#include "tools/vendor-stub/stub_exchange.h"

StubServer::StubServer(VendorStub *stub, const QSslCertificate &certificate, const QSslKey &key)
    : m_stub(stub), m_certificate(certificate), m_key(key)
{
}

void StubServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket;
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    new StubExchange(m_stub, socket, this);
    socket->startServerEncryption();
}
