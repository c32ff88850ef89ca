#include "worker/install_event_step.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

#include "platform/fs.h"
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

// Stores the identifier as "info.txt" in the install folder's "data" folder. The install folder
// may be writable by others: "data" is opened as a folder that is no link, the identifier goes into
// a new file beside "info.txt" and is moved over it, so that nothing is written through a link at
// either name. A link there is a file that cannot be written: false, as for a missing "data".
bool storeIdentifier(const QString &installPath, const QString &uuid)
{
    const std::u16string name = u"info.txt";
    platform::FolderHandle *install = platform::openFolder(installPath.toStdU16String());
    bool isLink = false;
    platform::FolderHandle *data = platform::openSubfolder(install, u"data", false, &isLink);
    platform::closeFolder(install);
    if (!data)
        return false;
    const uint32_t existing = platform::fileAttributesIn(data, name);
    bool stored = false;
    if (existing == platform::kInvalidAttributes ||
        !(existing & (platform::kAttrReparsePoint | platform::kAttrDirectory))) {
        const std::u16string fresh = name + u'.' + uuid.toStdU16String();
        platform::FileHandle *file = platform::createNewFileIn(data, fresh, 0);
        const QByteArray text = uuid.toLatin1();
        const bool written = platform::writeFile(file, text.constData(), size_t(text.size()));
        if (platform::closeFile(file) && written)
            stored = platform::moveFileReplacingIn(data, fresh, name);
        if (file && !stored)
            platform::deleteFileIn(data, fresh);
    }
    platform::closeFolder(data);
    return stored;
}

} // namespace

void sendInstallEvent(const QString &installPath, const QUrl &endpoint,
                      const InstallSettings &settings)
{
    // The "data" folder comes with the package and is not made here: a package without it
    // installs without an identifier, and no event is sent for it.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!storeIdentifier(installPath, uuid))
        return;

    QNetworkAccessManager manager;
    QNetworkRequest request = vendorRequest(endpoint, settings.transferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The reply is waited for but never read: the install counts whatever the event service says.
    const ReplyHolder reply(manager.post(request, installEventBody(uuid)));
    // The stall limit alone would let a service that answers a byte at a time hold the finished
    // install back for as long as it likes.
    waitForReply(reply.get(), settings.eventDeadlineMs);
}
