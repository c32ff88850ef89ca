/*
 * Takes one connection through three phases: collecting the request head, connecting upstream and
 * relaying. A set m_upstream ends the first phase and m_tunnelOpen starts the last;
 * onClientReadyRead tells the phases apart by these two. Socket signals drive every step, so
 * nothing blocks. Once both sockets are unconnected the tunnel deletes itself, and the sockets go
 * with it as its children.
 */
#include "tools/proxy-stub/proxy_tunnel.h"

#include <QTcpSocket>
#include <QTextStream>

namespace {

// A request head larger than this is no CONNECT request of a client we know.
constexpr int kMaxHeadSize = 16 * 1024;

} // namespace

ProxyTunnel::ProxyTunnel(QTcpSocket *client, const ProxySettings &settings, QObject *parent)
    : QObject(parent), m_client(client), m_settings(settings)
{
    m_client->setParent(this);
    connect(m_client, &QTcpSocket::readyRead, this, &ProxyTunnel::onClientReadyRead);
    connect(m_client, &QTcpSocket::disconnected, this, &ProxyTunnel::onSideClosed);
}

void ProxyTunnel::onClientReadyRead()
{
    if (m_tunnelOpen) {
        relay(m_client, m_upstream);
        return;
    }
    if (m_upstream)
        return; // still connecting: the client's bytes wait in its socket
    m_head += m_client->readAll();
    // The head may arrive in pieces, so the search runs over everything collected so far.
    const int headEnd = m_head.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (m_head.size() > kMaxHeadSize)
            answerAndClose("431 Request Header Fields Too Large");
        return;
    }
    handleRequest(m_head.left(m_head.indexOf("\r\n")));
}

void ProxyTunnel::handleRequest(const QByteArray &requestLine)
{
    QTextStream(stdout) << requestLine << Qt::endl;

    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || parts[0] != "CONNECT") {
        answerAndClose("405 Method Not Allowed");
        return;
    }
    if (m_settings.refuse) {
        answerAndClose("403 Forbidden");
        return;
    }
    const int colon = parts[1].lastIndexOf(':');
    bool portOk = false;
    // Read as uint so that 70000 parses and then fails the range test. A target without a colon,
    // or with nothing before it, leaves portOk false and gets the same 400.
    const uint port = colon > 0 ? parts[1].mid(colon + 1).toUInt(&portOk) : 0;
    if (!portOk || port == 0 || port > 65535) {
        answerAndClose("400 Bad Request");
        return;
    }
    // Only names the proxy was given, and literal addresses: the tests stay on loopback.
    const QString host = QString::fromLatin1(parts[1].left(colon)).toLower();
    // An unlisted name yields a null address; the host must then be a literal one, since
    // setAddress asks no DNS.
    QHostAddress address = m_settings.hosts.value(host);
    if (address.isNull() && !address.setAddress(host)) {
        answerAndClose("404 Not Found");
        return;
    }

    m_upstream = new QTcpSocket(this);
    connect(m_upstream, &QTcpSocket::connected, this, &ProxyTunnel::onUpstreamConnected);
    // Once the tunnel is open the client has had its 200, so a status line would land in the
    // tunnelled data.
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
        if (!m_tunnelOpen)
            answerAndClose("502 Bad Gateway");
    });
    connect(m_upstream, &QTcpSocket::readyRead, this, [this] { relay(m_upstream, m_client); });
    connect(m_upstream, &QTcpSocket::disconnected, this, &ProxyTunnel::onSideClosed);
    m_upstream->connectToHost(address, static_cast<quint16>(port));
}

void ProxyTunnel::onUpstreamConnected()
{
    m_tunnelOpen = true;
    m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    // Whatever the client sent after its request head belongs to the tunnel.
    const QByteArray early = m_head.mid(m_head.indexOf("\r\n\r\n") + 4);
    m_head.clear();
    if (!early.isEmpty())
        m_upstream->write(early);
    // Bytes that arrived during connecting have already been signalled, so they are fetched here.
    // They go after early, which the client sent first.
    relay(m_client, m_upstream);
}

void ProxyTunnel::answerAndClose(const QByteArray &status)
{
    m_client->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    m_client->disconnectFromHost();
}

void ProxyTunnel::relay(QTcpSocket *from, QTcpSocket *to)
{
    if (from->bytesAvailable() > 0)
        to->write(from->readAll());
}

// Runs for either side, and again when the other one closes. disconnectFromHost may emit
// disconnected at once and re-enter this slot, which is harmless: the states are checked again and
// deleteLater may be called twice.
void ProxyTunnel::onSideClosed()
{
    // Whatever one side sent before it closed still reaches the other; disconnectFromHost waits
    // for the pending bytes to be written.
    if (m_tunnelOpen) {
        relay(m_client, m_upstream);
        relay(m_upstream, m_client);
    }
    if (m_client->state() != QAbstractSocket::UnconnectedState)
        m_client->disconnectFromHost();
    if (m_upstream && m_upstream->state() != QAbstractSocket::UnconnectedState)
        m_upstream->disconnectFromHost();
    const bool clientGone = m_client->state() == QAbstractSocket::UnconnectedState;
    const bool upstreamGone =
        !m_upstream || m_upstream->state() == QAbstractSocket::UnconnectedState;
    if (clientGone && upstreamGone)
        deleteLater();
}
