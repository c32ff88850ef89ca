/*
 * Runs a local TLS server on a thread of its own and keeps the settings and records that it shares
 * with the caller's side. start() loads the certificate and key, moves the server to the new
 * thread and waits for the result of listening. From then on the server's exchanges reach this
 * object as their StubSite, taking settings and adding records, while the caller changes settings
 * and reads records. The getters lock one mutex and return copies, so a result does not change
 * under its reader.
 */
#include "tools/vendor-stub/vendor_stub.h"

#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QThread>

#include "tools/vendor-stub/stub_server.h"

namespace {

bool readFile(const QString &path, QByteArray *content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *content = file.readAll();
    return true;
}

QSslKey loadPrivateKey(const QByteArray &pem)
{
    // The constructor must be told the algorithm and yields a null key when the PEM does not match
    // it, so EC is tried first and then RSA. The result is still null when neither fits, which
    // start() checks.
    QSslKey key(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Rsa, QSsl::Pem);
    return key;
}

} // namespace

VendorStub::VendorStub(QObject *parent) : QObject(parent) {}

VendorStub::~VendorStub()
{
    // The server holds a pointer to this object, so its thread must have ended before the members
    // go away.
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
}

bool VendorStub::start(const QString &certificateFile, const QString &keyFile, quint16 port)
{
    QByteArray certificatePem;
    QByteArray keyPem;
    if (!readFile(certificateFile, &certificatePem) || !readFile(keyFile, &keyPem)) {
        QMutexLocker lock(&m_mutex);
        m_errorString = QStringLiteral("cannot read %1 or %2").arg(certificateFile, keyFile);
        return false;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(certificatePem);
    const QSslKey key = loadPrivateKey(keyPem);
    if (certificates.isEmpty() || key.isNull()) {
        QMutexLocker lock(&m_mutex);
        m_errorString =
            QStringLiteral("no certificate in %1 or no key in %2").arg(certificateFile, keyFile);
        return false;
    }

    auto *thread = new QThread(this);
    // Created without a parent, because moveToThread refuses an object that has one; the finished
    // signal takes over its deletion instead.
    auto *server = new StubServer(this, certificates.first(), key);
    server->moveToThread(thread);
    connect(thread, &QThread::finished, server, &QObject::deleteLater);
    thread->start();

    bool listening = false;
    QString error;
    quint16 chosenPort = 0;
    // Listening has to happen on the server's own thread. The blocking call keeps the captured
    // locals alive until the lambda has run, and the mutex is not held while waiting.
    QMetaObject::invokeMethod(
        server,
        [&] {
            listening = server->listen(QHostAddress::LocalHost, port);
            error = server->errorString();
            // With port 0 the system picks a free port, so the real number is read back.
            chosenPort = server->serverPort();
        },
        Qt::BlockingQueuedConnection);

    QMutexLocker lock(&m_mutex);
    // Stored even when listening failed, so that the destructor stops the thread in that case too.
    m_thread = thread;
    if (!listening) {
        m_errorString = error;
        return false;
    }
    m_port = chosenPort;
    return true;
}

QString VendorStub::errorString() const
{
    QMutexLocker lock(&m_mutex);
    return m_errorString;
}

quint16 VendorStub::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_port;
}

QString VendorStub::origin() const
{
    // port() takes the mutex itself, so no lock is taken here or in packageUrl().
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

QString VendorStub::packageUrl(const QString &name) const
{
    return origin() + QStringLiteral("/packages/") + name;
}

StubSettings VendorStub::settings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

void VendorStub::setSettings(const StubSettings &settings)
{
    changeSettings([&](StubSettings &current) { current = settings; });
}

void VendorStub::setValidators(bool etag, bool lastModified)
{
    changeSettings([&](StubSettings &settings) {
        settings.sendEtag = etag;
        settings.sendLastModified = lastModified;
    });
}

void VendorStub::setFault(StubRoute route, StubFault fault)
{
    changeSettings([&](StubSettings &settings) {
        settings.setFault(route, fault);
        // A fault that acts on the first answer acts on the first one after it was set.
        if (route == StubRoute::Package)
            m_packageRequestsBeforeFault = m_packageRequests.size();
    });
}

QStringList VendorStub::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<QByteArray> VendorStub::eventBodies() const
{
    QMutexLocker lock(&m_mutex);
    return m_eventBodies;
}

QList<StubPackageRequest> VendorStub::packageRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_packageRequests;
}

int VendorStub::recordPackageRequest(const StubPackageRequest &request)
{
    QMutexLocker lock(&m_mutex);
    m_packageRequests.append(request);
    // If 3 requests came before the fault was set, the next one makes the size 4 and returns 4 - 1
    // - 3 = 0, the first answer under that fault. Appending and counting under one lock gives
    // concurrent requests different numbers.
    return m_packageRequests.size() - 1 - m_packageRequestsBeforeFault;
}

void VendorStub::recordRequest(const QString &requestLine)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(requestLine);
}

void VendorStub::recordEvent(const QByteArray &body)
{
    QMutexLocker lock(&m_mutex);
    m_eventBodies.append(body);
}
