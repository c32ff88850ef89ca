#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class VendorStub;

// Accepts connections on the stand-in's thread and gives each one a TLS socket and an exchange.
class StubServer : public QTcpServer {
    Q_OBJECT
public:
    StubServer(VendorStub *stub, const QSslCertificate &certificate, const QSslKey &key);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    VendorStub *m_stub;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
