#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class StubSite;

// Accepts connections on the stand-in's thread and gives each one a TLS socket and an exchange.
class StubServer : public QTcpServer {
    Q_OBJECT
public:
    StubServer(StubSite *site, const QSslCertificate &certificate, const QSslKey &key);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    StubSite *m_site;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
