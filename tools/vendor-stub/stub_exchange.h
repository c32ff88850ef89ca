#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

#include "tools/vendor-stub/stub_faults.h"

class QIODevice;
class QSslSocket;
class QTimer;
class VendorStub;
struct StubSettings;

// One request and its answer on one TLS connection (every answer closes the connection), with the
// fault that the settings ask for on that request's route.
class StubExchange : public QObject {
    Q_OBJECT
public:
    StubExchange(VendorStub *stub, QSslSocket *socket, QObject *parent);
    ~StubExchange() override;

private:
    struct Response {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray location;
        std::unique_ptr<QIODevice> body;
    };
    enum class Ending { Close, Reset };

    void onReadyRead();
    bool parseHeader(int headerEnd);
    void handleRequest(const QByteArray &requestBody);
    Response answerFor(StubRoute route, const StubSettings &settings);
    Response packageFile(const QString &target, const StubSettings &settings);
    void recordEvent(const QByteArray &body, const StubSettings &settings);
    void send(Response response, StubFault fault, const StubSettings &settings);
    void pumpBody();
    void sendTricklePiece();
    void writeBodyData(const QByteArray &data);
    void endBody();
    void onBytesWritten();

    VendorStub *m_stub;
    QSslSocket *m_socket;
    QByteArray m_received;
    bool m_requestHandled = false;
    QByteArray m_method;
    QByteArray m_target;
    int m_bodyStart = -1;
    qint64 m_contentLength = 0;

    std::unique_ptr<QIODevice> m_body;
    qint64 m_bodyToSend = 0; // bytes of the body still to go out before the ending
    bool m_chunked = false;
    qint64 m_tricklePieceSize = 0;
    QTimer *m_trickleTimer = nullptr;
    bool m_bodyDone = false;
    Ending m_ending = Ending::Close;
};
