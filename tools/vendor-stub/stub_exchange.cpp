/*
 * Handles one HTTP request on one TLS connection, with the configured fault worked into the
 * answer. Incoming bytes gather until the header and the declared body are there; the request is
 * then matched to a route, and either a fault settles it at once or a response is built for it.
 * Sending writes the header and fixes how many body bytes may follow and how the connection ends.
 * After that, write notices or the trickle timer move the body along until that budget is used up.
 * The object deletes itself when the socket disconnects.
 */
#include "tools/vendor-stub/stub_exchange.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstring>

#include "tools/vendor-stub/stub_ranges.h"
#include "tools/vendor-stub/stub_signing.h"
#include "tools/vendor-stub/stub_site.h"

namespace {

// A header that has not ended within this size is answered with 400, as is a declared body above
// the next limit.
constexpr int kMaxHeaderBytes = 64 * 1024;
constexpr qint64 kMaxRequestBody = 16 * 1024 * 1024;
constexpr qint64 kPumpPiece = 64 * 1024;
// Body data waits in its source while this much is still unsent, so a large package does not pile
// up in the socket's buffers.
constexpr qint64 kMaxPendingBytes = 256 * 1024;
const char kUpdatePath[] = "/PC/ai_updateInfo";
const char kEventPath[] = "/api/v1/nimbral_pc/openapi/event_invoke";
const char kPackagePrefix[] = "/packages/";
// A redirect points here; what lies below answers like the original path, without its fault.
const char kRedirectedPrefix[] = "/redirected";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The buffer keeps its own copy of the data, so the body can outlive the caller's array while it
// is being sent.
std::unique_ptr<QIODevice> bodyOf(const QByteArray &data)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

QByteArray htmlPage(int status)
{
    const QByteArray title = QByteArray::number(status) + ' ' + reasonPhrase(status);
    return "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head>\n<body><h1>" + title +
           "</h1><p>kestrova-vendor-stub</p></body></html>\n";
}

// The C locale keeps day and month names English on any system, and the time is converted first
// because GMT is fixed text in the pattern.
QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

bool isSwap(StubFault fault)
{
    return fault == StubFault::SwappedOnResume || fault == StubFault::SwappedKeepingValidators;
}

// Validators that change whenever the file does, as a web server's do.
QByteArray entityTag(const QFileInfo &info)
{
    // Size and modification time in milliseconds, both in hexadecimal: 4096 bytes changed at
    // millisecond 255 give "1000-ff".
    return '"' + QByteArray::number(info.size(), 16) + '-' +
           QByteArray::number(info.lastModified().toMSecsSinceEpoch(), 16) + '"';
}

// Where a package answer breaks off for the fault; answerNumber counts the package requests before.
qint64 cutPoint(StubFault fault, int answerNumber, qint64 cutAfterBytes, qint64 bodySize)
{
    // These faults break off the first answer only, which gives the client a part to resume from;
    // what goes wrong with the range or the file then shows in the later answers. -1 means no cut.
    // With cutAfterBytes 0, a body of 1001 bytes is cut after 500.
    const bool firstOnly = fault == StubFault::CutOnce || fault == StubFault::StallOnce ||
                           fault == StubFault::IgnoreRange || fault == StubFault::WrongRangeStart ||
                           isSwap(fault);
    if (!(firstOnly && answerNumber == 0) && fault != StubFault::CutEveryTime)
        return -1;
    return cutAfterBytes > 0 ? cutAfterBytes : bodySize / 2;
}

// Accepts only a name directly inside the packages folder; a separator or a dot name could lead
// the joined path out of it.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// One line of the event log: the body as compact JSON, or wrapped when it is no JSON document.
QByteArray eventLogLine(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isNull())
        return document.toJson(QJsonDocument::Compact);
    // JSON escapes line breaks within the string, so a body of several lines still takes one line
    // of the log.
    const QJsonObject wrapped{{QStringLiteral("unparsed"), QString::fromUtf8(body)}};
    return QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
}

} // namespace

// Takes over the socket, which is destroyed with this object; the stub is only pointed to and has
// to outlive it. Progress is heard from encryptedBytesWritten because the pending counts below
// include data already encrypted but not yet sent.
StubExchange::StubExchange(StubSite *stub, QSslSocket *socket, QObject *parent)
    : QObject(parent), m_stub(stub), m_socket(socket)
{
    socket->setParent(this);
    connect(socket, &QSslSocket::readyRead, this, &StubExchange::onReadyRead);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &StubExchange::onBytesWritten);
    connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
}

StubExchange::~StubExchange() = default;

// Runs again for each batch of data. The received bytes and the body's start carry over between
// calls, so the header is parsed once however the request is split up.
void StubExchange::onReadyRead()
{
    m_received += m_socket->readAll();
    if (m_requestHandled)
        return;
    if (m_bodyStart < 0) {
        const int headerEnd = m_received.indexOf("\r\n\r\n");
        // Wait for more while the blank line is missing and the size is within the limit; past the
        // limit the request is refused.
        if (headerEnd < 0 && m_received.size() <= kMaxHeaderBytes)
            return;
        if (headerEnd < 0 || !parseHeader(headerEnd)) {
            m_requestHandled = true;
            send({400, "text/html", {}, bodyOf(htmlPage(400))}, StubFault::None,
                 m_stub->settings());
            return;
        }
    }
    if (m_received.size() - m_bodyStart < m_contentLength)
        return;
    // Set before handling, so that bytes arriving later cannot bring a second answer onto the
    // connection.
    m_requestHandled = true;
    handleRequest(m_received.mid(m_bodyStart, static_cast<int>(m_contentLength)));
}

// Takes the few header fields the stub acts on. The body's start is set only at the end, when the
// header has proved acceptable.
bool StubExchange::parseHeader(int headerEnd)
{
    const QList<QByteArray> lines = m_received.left(headerEnd).split('\n');
    // Splitting at the line feed leaves a carriage return that trimming removes. GET /x HTTP/1.1
    // gives the three parts needed; a target written as a full URL is refused because it does not
    // begin with a slash.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[1].startsWith('/'))
        return false;
    m_method = requestLine[0];
    m_target = requestLine[1];
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        // Names are compared in lower case, as HTTP ignores their case. A line without a name
        // before a colon gets an empty one and matches nothing.
        const QByteArray name = colon > 0 ? lines[i].left(colon).trimmed().toLower() : QByteArray();
        if (name == "range") {
            m_range = lines[i].mid(colon + 1).trimmed();
        } else if (name == "if-range") {
            m_ifRange = lines[i].mid(colon + 1).trimmed();
        } else if (name == "content-length") {
            bool ok = false;
            m_contentLength = lines[i].mid(colon + 1).trimmed().toLongLong(&ok);
            // Refused before the body is gathered; the limit also keeps the length within the int
            // that the caller casts it to.
            if (!ok || m_contentLength < 0 || m_contentLength > kMaxRequestBody)
                return false;
        }
    }
    m_bodyStart = headerEnd + 4;
    return true;
}

void StubExchange::handleRequest(const QByteArray &requestBody)
{
    // Recorded before routing, so requests for unknown paths are listed as well.
    m_stub->recordRequest(QString::fromLatin1(m_method + ' ' + m_target));
    // A copy, so the whole answer is worked out from one state of the settings.
    const StubSettings settings = m_stub->settings();

    // The query is dropped for matching only; the stored target keeps it, and redirects pass it
    // on.
    QByteArray path = m_target.split('?').first();
    const bool redirected = path.startsWith(QByteArray(kRedirectedPrefix) + '/');
    if (redirected)
        path = path.mid(static_cast<int>(std::strlen(kRedirectedPrefix)));
    StubRoute route;
    if (path == kUpdatePath && m_method == "GET") {
        route = StubRoute::UpdateInfo;
    } else if (path == kEventPath && m_method == "POST") {
        route = StubRoute::InstallEvent;
        // Recorded before the fault is looked up, so an event that gets an error or no answer has
        // still been logged.
        recordEvent(requestBody, settings);
    } else if (path.startsWith(kPackagePrefix) && m_method == "GET") {
        route = StubRoute::Package;
    } else {
        send({404, "text/html", {}, bodyOf(htmlPage(404))}, StubFault::None, settings);
        return;
    }

    if (route == StubRoute::Package && serveEntryTable(path, settings))
        return;
    // Without this exception a redirect would lead to itself: /packages/a.zip goes to
    // /redirected/packages/a.zip, which is then answered plainly.
    const StubFault fault = redirected ? StubFault::None : settings.faultOn(route);
    const QByteArray redirectTarget = kRedirectedPrefix + m_target;
    // Package requests are numbered whatever fault follows, including those that arrive through a
    // redirect. Other routes use 0.
    const int packageAnswer =
        route == StubRoute::Package ? m_stub->recordPackageRequest({m_range, m_ifRange}) : 0;
    switch (fault) {
    case StubFault::NeverAnswer:
        // Nothing is written and the connection stays open; this object lives on until the client
        // disconnects.
        return;
    case StubFault::NotFound:
    case StubFault::ServerError:
    case StubFault::HtmlPage:
    case StubFault::NotModified: {
        const int status = fault == StubFault::NotFound      ? 404
                           : fault == StubFault::ServerError ? 500
                           : fault == StubFault::NotModified ? 304
                                                             : 200;
        send({status, "text/html", {}, bodyOf(htmlPage(status))}, fault, settings);
        return;
    }
    case StubFault::Redirect:
        send(
            {302, "text/html", m_stub->origin().toLatin1() + redirectTarget, bodyOf(htmlPage(302))},
            fault, settings);
        return;
    case StubFault::InsecureRedirect: {
        const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(m_stub->port());
        send({302, "text/html", origin + redirectTarget, bodyOf(htmlPage(302))}, fault, settings);
        return;
    }
    case StubFault::DanglingRedirect:
        // An empty location makes send leave the header out, so the client gets a 302 that leads
        // nowhere.
        send({302, "text/html", {}, bodyOf(htmlPage(302))}, fault, settings);
        return;
    case StubFault::RedirectOtherHost: {
        // The test certificate names localhost too: only the host name differs.
        const QByteArray origin = "https://localhost:" + QByteArray::number(m_stub->port());
        send({302, "text/html", origin + redirectTarget, bodyOf(htmlPage(302))}, fault, settings);
        return;
    }
    default: {
        // The remaining faults change the content or the way it is sent, so they travel on into
        // answerFor and send.
        Response response = answerFor(route, settings, fault, packageAnswer);
        Cut cut;
        if (route == StubRoute::Package && response.body) {
            // The body's position has already moved to the start of a served range, so the default
            // cut is half of what remains: for a 1000-byte file resumed at 400, 300 bytes are
            // sent.
            cut.afterBytes = cutPoint(fault, packageAnswer, settings.cutAfterBytes,
                                      response.body->size() - response.body->pos());
            cut.ending = fault == StubFault::StallOnce ? Ending::Stall : Ending::Reset;
        }
        send(std::move(response), fault, settings, cut);
        return;
    }
    }
}

// Returns true when it has answered the request, with a table or with 404; on false the caller
// carries on and treats the path as a package.
bool StubExchange::serveEntryTable(const QByteArray &path, const StubSettings &settings)
{
    // The table file beside a signed package, made as the update information names it; it is no
    // package request, so the package's faults never count it.
    const QString name = QUrl::fromPercentEncoding(path.mid(int(std::strlen(kPackagePrefix))));
    const QString suffix = QStringLiteral(".entries");
    // client.zip.entries stands for client.zip, and that shortened name is what gets checked.
    // Without a signing key the suffix has no special meaning.
    if (settings.signingKeyPem.isEmpty() || !name.endsWith(suffix) ||
        !isPlainFileName(name.chopped(suffix.size())))
        return false;
    // The update route's fault is passed, not the package's, because that is also the fault with
    // which the release statement is made.
    const QByteArray table =
        stubEntryTableFile(settings.packageFolder + QLatin1Char('/') + name.chopped(suffix.size()),
                           settings.faultOn(StubRoute::UpdateInfo));
    if (table.isEmpty())
        send({404, "text/html", {}, bodyOf(htmlPage(404))}, StubFault::None, settings);
    else
        send({200, "text/plain", {}, bodyOf(table)}, StubFault::None, settings);
    return true;
}

StubExchange::Response StubExchange::answerFor(StubRoute route, const StubSettings &settings,
                                               StubFault fault, int answerNumber)
{
    switch (route) {
    case StubRoute::UpdateInfo: {
        // A preset body replaces the whole reply, so neither the address nor the release statement
        // is built.
        if (!settings.updateBody.isEmpty())
            return {200, "application/json", {}, bodyOf(settings.updateBody)};
        const QString zipUrl =
            settings.zipUrl.isEmpty() ? m_stub->packageUrl(settings.packageName) : settings.zipUrl;
        QJsonObject reply{{QStringLiteral("zipUrl"), zipUrl},
                          {QStringLiteral("version"), QStringLiteral("2.0.0")}};
        if (!settings.signingKeyPem.isEmpty()) {
            addReleaseStatement(
                &reply, settings.packageFolder + QLatin1Char('/') + settings.packageName,
                settings.signingKeyPem, settings.releaseNumber, fault, settings.entryTableAsFile);
        }
        return {200, "application/json", {}, bodyOf(QJsonDocument(reply).toJson())};
    }
    case StubRoute::Package:
        return packageFile(QString::fromUtf8(m_target), settings, fault, answerNumber);
    case StubRoute::InstallEvent:
        return {200, "application/json", {}, bodyOf("{\"code\":0,\"message\":\"ok\"}")};
    }
    return {404, "text/html", {}, bodyOf(htmlPage(404))};
}

StubExchange::Response StubExchange::packageFile(const QString &target,
                                                 const StubSettings &settings, StubFault fault,
                                                 int answerNumber)
{
    const QString path = target.split(QLatin1Char('?')).first();
    // The target may still carry the redirect prefix, so the name is looked for after the packages
    // prefix wherever that stands: in /redirected/packages/a.zip it begins at 11 + 10 = 21.
    const int nameStart =
        path.indexOf(QLatin1String(kPackagePrefix)) + static_cast<int>(std::strlen(kPackagePrefix));
    const QString name = QUrl::fromPercentEncoding(path.mid(nameStart).toUtf8());
    // Answer 0 comes from the requested file and later ones from the swap package, so a resuming
    // client is offered the rest of a different file.
    const bool swapped = isSwap(fault) && answerNumber > 0;
    const bool replaced = stubServesReplacement(fault, answerNumber);
    auto file = std::make_unique<QFile>(settings.packageFolder + QLatin1Char('/') +
                                        (swapped || replaced ? settings.swapPackageName : name));
    if (!isPlainFileName(name) || !file->open(QIODevice::ReadOnly))
        return {404, "text/html", {}, bodyOf(htmlPage(404))};
    const qint64 size = file->size();
    // For this fault the validators describe the requested file even when the bytes come from the
    // other one, so the client cannot tell from them that the file changed.
    const QFileInfo info(fault == StubFault::SwappedKeepingValidators
                             ? settings.packageFolder + QLatin1Char('/') + name
                             : file->fileName());
    const QByteArray etag = entityTag(info);
    const QByteArray lastModified = httpDate(info.lastModified());
    m_packageHeaders = fault == StubFault::NoRanges ? "" : "Accept-Ranges: bytes\r\n";
    if (settings.sendEtag)
        m_packageHeaders += "ETag: " + etag + "\r\n";
    if (settings.sendLastModified)
        m_packageHeaders += "Last-Modified: " + lastModified + "\r\n";
    Response response{200, "application/zip", {}, nullptr};
    const StubRange range = parseStubRange(m_range, size);
    // A range counts if the client set no condition or named a validator that is being sent. A
    // swapped file passes regardless, which is what lets the wrong bytes go out as a continuation.
    // Otherwise the full file follows with status 200.
    const bool sameFile = m_ifRange.isEmpty() || (settings.sendEtag && m_ifRange == etag) ||
                          (settings.sendLastModified && m_ifRange == lastModified) || swapped;
    if (range.kind != StubRange::Kind::None && sameFile && fault != StubFault::IgnoreRange &&
        stubServesRanges(fault, answerNumber)) {
        if (range.kind == StubRange::Kind::Unsatisfiable) {
            // Assigned, not appended: the validators and Accept-Ranges collected above are dropped
            // from the refusal.
            m_packageHeaders = "Content-Range: bytes */" + QByteArray::number(size) + "\r\n";
            return {416, "text/html", {}, bodyOf(htmlPage(416))};
        }
        // Halving makes a range asked from 1000 start at 500, and Content-Range states the 500
        // that is really sent.
        const qint64 first = fault == StubFault::WrongRangeStart ? range.first / 2 : range.first;
        file->seek(first);
        response.status = 206;
        // The range's last byte is included: 400 to 999 is 600 bytes.
        response.bodyLength = range.last + 1 - first;
        m_packageHeaders += "Content-Range: bytes " + QByteArray::number(first) + '-' +
                            QByteArray::number(range.last) + '/' + QByteArray::number(size) +
                            "\r\n";
    }
    if (stubDamagesAnswer(fault, answerNumber)) {
        // Only the part to be served is read into memory and changed. That copy is exactly the
        // body, so the length goes back to -1, meaning up to the end.
        const QByteArray body = file->read(response.bodyLength >= 0 ? response.bodyLength : size);
        response.body = bodyOf(stubDamaged(body));
        response.bodyLength = -1;
        return response;
    }
    // The open file becomes the body, positioned at the range's start, and is read piece by piece
    // while sending.
    response.body = std::move(file);
    return response;
}

void StubExchange::recordEvent(const QByteArray &body, const StubSettings &settings)
{
    m_stub->recordEvent(body);
    if (settings.eventLogFile.isEmpty())
        return;
    // Opened anew for each event and closed on return, so a script can read the line straight
    // away. A log that cannot be opened does not affect the answer.
    QFile log(settings.eventLogFile);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(eventLogLine(body) + '\n');
}

// Settles the byte budget and the ending before anything is written, because the pumping steps
// rely on both.
void StubExchange::send(Response response, StubFault fault, const StubSettings &settings, Cut cut)
{
    m_body = std::move(response.body);
    qint64 size = m_body ? m_body->size() - m_body->pos() : 0;
    if (response.bodyLength >= 0 && response.bodyLength < size)
        size = response.bodyLength;
    const bool cutShort = fault == StubFault::ShortBody || fault == StubFault::ResetMidBody;
    // The header below still announces the full size. Of 1000 bytes 500 are sent, followed by an
    // orderly close for a short body or an abort for a reset.
    m_bodyToSend = cutShort ? size / 2 : size;
    m_ending = fault == StubFault::ResetMidBody ? Ending::Reset : Ending::Close;
    // A cut at or beyond the end changes nothing, and the answer goes out complete.
    if (cut.afterBytes >= 0 && cut.afterBytes < size) {
        m_bodyToSend = cut.afterBytes;
        m_ending = cut.ending;
    }
    // A shortened answer falls back to Content-Length, so the client can measure what is missing.
    m_chunked = settings.chunked && m_bodyToSend == size;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    if (!response.location.isEmpty())
        head += "Location: " + response.location + "\r\n";
    head += m_packageHeaders;
    head += m_chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                      : "Content-Length: " + QByteArray::number(size) + "\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);

    if (fault == StubFault::Trickle) {
        // Rounded up so that ten pieces are enough: 95 bytes go as nine pieces of 10 and one of 5.
        // The minimum of 1 covers an empty body.
        m_tricklePieceSize = std::max<qint64>(1, (size + 9) / 10);
        m_trickleTimer = new QTimer(this);
        m_trickleTimer->setInterval(settings.trickleIntervalMs);
        connect(m_trickleTimer, &QTimer::timeout, this, &StubExchange::sendTricklePiece);
        m_trickleTimer->start();
        // The first piece goes at once; the timer spaces out those that follow.
        sendTricklePiece();
        return;
    }
    pumpBody();
}

// Fills the socket up to the pending limit and returns; the next write notice calls it again,
// until the budget is used up.
void StubExchange::pumpBody()
{
    while (m_bodyToSend > 0 &&
           m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < kMaxPendingBytes) {
        const QByteArray data = m_body->read(std::min(kPumpPiece, m_bodyToSend));
        // The source ended or failed before the budget did. Dropping the rest ends the answer,
        // which would otherwise wait for data that never comes.
        if (data.isEmpty()) {
            m_bodyToSend = 0;
            break;
        }
        writeBodyData(data);
    }
    if (m_bodyToSend == 0)
        endBody();
}

void StubExchange::sendTricklePiece()
{
    if (m_bodyToSend > 0) {
        const QByteArray data = m_body->read(std::min(m_tricklePieceSize, m_bodyToSend));
        if (data.isEmpty())
            m_bodyToSend = 0;
        else
            writeBodyData(data);
    }
    // Checked after sending, so the connection ends on the same tick as the last piece, without
    // another pause.
    if (m_bodyToSend == 0) {
        m_trickleTimer->stop();
        endBody();
    }
}

void StubExchange::writeBodyData(const QByteArray &data)
{
    // Only body bytes count against the budget, not the chunk framing. A chunk's length is written
    // in hexadecimal, so 65536 bytes are headed 10000.
    m_bodyToSend -= data.size();
    if (m_chunked)
        m_socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    else
        m_socket->write(data);
}

void StubExchange::endBody()
{
    // Ending twice would write the closing chunk a second time.
    if (m_bodyDone)
        return;
    m_bodyDone = true;
    if (m_chunked)
        m_socket->write("0\r\n\r\n");
    // disconnectFromHost lets data still waiting go out first. The reset case calls the handler
    // directly, since if nothing is waiting no further write notice would come.
    if (m_ending == Ending::Close)
        m_socket->disconnectFromHost();
    else if (m_ending == Ending::Reset)
        onBytesWritten();
    // A stalled answer keeps its connection open and silent until the client gives up.
}

void StubExchange::onBytesWritten()
{
    // Notices can arrive before there is a body to send. In a trickled answer the timer alone sets
    // the pace; pumping here would send the rest at once.
    if (!m_bodyDone) {
        if (!m_trickleTimer && m_body)
            pumpBody();
        return;
    }
    // Dropped only once the half body has left, so the client sees the data and then the break,
    // without the TLS close notice that a clean end would carry.
    if (m_ending == Ending::Reset &&
        m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() == 0)
        m_socket->abort();
}
