#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

#include "tools/vendor-stub/stub_faults.h"

class QIODevice;
class QSslSocket;
class QTimer;
class StubSite;
struct StubSettings;

// How an answer ends: the connection closed, dropped without a TLS close notice, or held silent.
enum class StubEnding { Close, Reset, Stall };

// Where a package answer's body breaks off, if it does.
struct StubCut {
    qint64 afterBytes = -1; // -1: nowhere
    StubEnding ending = StubEnding::Close;
};

// One request and its answer on one TLS connection (every answer closes the connection), with the
// fault that the settings ask for on that request's route.
class StubExchange : public QObject {
    Q_OBJECT
public:
    StubExchange(StubSite *stub, QSslSocket *socket, QObject *parent);
    ~StubExchange() override;

private:
    struct Response {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray location;
        std::unique_ptr<QIODevice> body; // sent from its current position to its end
        qint64 bodyLength = -1;          // or this many bytes of it
    };
    using Ending = StubEnding;
    using Cut = StubCut;

    void onReadyRead();
    bool parseHeader(int headerEnd);
    void handleRequest(const QByteArray &requestBody);
    // Answers a request for a signed package's entry table file; false for any other path.
    bool serveEntryTable(const QByteArray &path, const StubSettings &settings);
    // answerNumber: the package requests before this one.
    Response answerFor(StubRoute route, const StubSettings &settings, StubFault fault,
                       int answerNumber);
    Response packageFile(const QString &target, const StubSettings &settings, StubFault fault,
                         int answerNumber);
    void recordEvent(const QByteArray &body, const StubSettings &settings);
    void send(Response response, StubFault fault, const StubSettings &settings, Cut cut = {});
    void pumpBody();
    void sendTricklePiece();
    void writeBodyData(const QByteArray &data);
    void endBody();
    void onBytesWritten();

    StubSite *m_stub;
    QSslSocket *m_socket;
    QByteArray m_received;
    bool m_requestHandled = false;
    QByteArray m_method;
    QByteArray m_target;
    int m_bodyStart = -1;
    qint64 m_contentLength = 0;
    QByteArray m_range;
    QByteArray m_ifRange;
    // Header lines of the package answer beyond the common ones, each ending in CRLF.
    QByteArray m_packageHeaders;

    std::unique_ptr<QIODevice> m_body;
    qint64 m_bodyToSend = 0; // bytes of the body still to go out before the ending
    bool m_chunked = false;
    qint64 m_tricklePieceSize = 0;
    QTimer *m_trickleTimer = nullptr;
    bool m_bodyDone = false;
    Ending m_ending = Ending::Close;
};
