#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include "tools/vendor-stub/stub_faults.h"
#include "tools/vendor-stub/stub_site.h"

class QThread;

// Plays the vendor's HTTPS endpoints on 127.0.0.1: the update information, the packages of one
// folder and the install event, with faults on demand. It serves from a thread of its own, so that
// a caller blocked in a wait or in nested event loops never starves it. Every public function may
// be called from any thread.
class VendorStub : public QObject, private StubSite {
    Q_OBJECT
public:
    explicit VendorStub(QObject *parent = nullptr);
    ~VendorStub() override;

    // Listens, once, on 127.0.0.1:port (0 picks a free port) with the PEM certificate and key
    // given. False, with errorString() saying why, when they cannot be loaded or the port is taken.
    bool start(const QString &certificateFile, const QString &keyFile, quint16 port = 0);
    QString errorString() const;
    quint16 port() const override;
    // "https://127.0.0.1:PORT"
    QString origin() const override;
    // origin() + "/packages/" + name
    QString packageUrl(const QString &name) const override;

    StubSettings settings() const override;
    void setSettings(const StubSettings &settings);
    // Each changes one setting.
    void setPackageFolder(const QString &folder) { set(&StubSettings::packageFolder, folder); }
    void setPackageName(const QString &name) { set(&StubSettings::packageName, name); }
    void setZipUrl(const QString &url) { set(&StubSettings::zipUrl, url); }
    void setUpdateBody(const QByteArray &body) { set(&StubSettings::updateBody, body); }
    void setChunked(bool chunked) { set(&StubSettings::chunked, chunked); }
    void setTrickleInterval(int msecs) { set(&StubSettings::trickleIntervalMs, msecs); }
    void setSigningKey(const QByteArray &pem) { set(&StubSettings::signingKeyPem, pem); }
    void setReleaseNumber(qint64 release) { set(&StubSettings::releaseNumber, release); }
    void setEntryTableAsFile(bool asFile) { set(&StubSettings::entryTableAsFile, asFile); }
    void setCutAfter(qint64 bytes) { set(&StubSettings::cutAfterBytes, bytes); }
    void setSwapPackageName(const QString &name) { set(&StubSettings::swapPackageName, name); }
    void setValidators(bool etag, bool lastModified);
    void setFault(StubRoute route, StubFault fault);

    // Every request line seen ("GET /PC/ai_updateInfo"), in arrival order.
    QStringList requests() const;
    // The bodies of the install events received, in arrival order.
    QList<QByteArray> eventBodies() const;
    // The range headers of every package request, in arrival order.
    QList<StubPackageRequest> packageRequests() const;

private:
    // Every change of the settings, under the lock that the copy for each request takes too.
    template <typename Change> void changeSettings(Change change)
    {
        QMutexLocker lock(&m_mutex);
        change(m_settings);
    }
    template <typename Value> void set(Value StubSettings::*setting, const Value &value)
    {
        changeSettings([&](StubSettings &settings) { settings.*setting = value; });
    }

    void recordRequest(const QString &requestLine) override;
    void recordEvent(const QByteArray &body) override;
    int recordPackageRequest(const StubPackageRequest &request) override;

    mutable QMutex m_mutex;
    StubSettings m_settings;
    QStringList m_requests;
    QList<QByteArray> m_eventBodies;
    QList<StubPackageRequest> m_packageRequests;
    int m_packageRequestsBeforeFault = 0;
    QString m_errorString;
    quint16 m_port = 0;
    QThread *m_thread = nullptr;
};
