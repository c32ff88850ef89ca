#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextStream>
#include <QUuid>

#include "platform/system.h"
#include "worker/bkinstallthread.h"
#include "worker/reply_wait.h"
#include "worker/vendor_request.h"

namespace {

QByteArray installEventBody(const QString &uuid)
{
    const QString date =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QJsonObject event;
    event.insert(QStringLiteral("platform"), QStringLiteral("windows"));
    event.insert(QStringLiteral("event"), QStringLiteral("install"));
    event.insert(QStringLiteral("uuid"), uuid);
    const QJsonObject extra{{QStringLiteral("date"), date}};
    event.insert(QStringLiteral("extra"),
                 QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact)));
    return QJsonDocument(event).toJson();
}

} // namespace

void BKInstallThread::reportInstallEvent()
{
    // The "data" folder comes with the package and is not made here: a package without it
    // installs without an identifier, and no event is sent for it.
    QFile idFile(platform::nativePath(m_strInstallPath + QStringLiteral("/data/info.txt")));
    if (!idFile.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QTextStream stream(&idFile);
        stream << uuid;
    }
    idFile.close();

    QNetworkAccessManager manager;
    QNetworkRequest request = vendorRequest(m_endpoints.installEvent, m_nTransferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The reply is waited for but never read: the install counts whatever the event service says.
    const ReplyHolder reply(manager.post(request, installEventBody(uuid)));
    // The stall limit alone would let a service that answers a byte at a time hold the finished
    // install back for as long as it likes.
    waitForReply(reply.get(), m_nEventDeadlineMs);
}
