#include "worker/capped_get.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "worker/package_trust.h"
#include "worker/reply_wait.h"
#include "worker/vendor_request.h"

namespace {

// Appends what the reply holds to body; false once the body has grown past the cap. A reply cut
// off by the stall limit is closed already and has nothing more to give.
bool readWithinCap(QNetworkReply *reply, qint64 cap, QByteArray *body)
{
    if (reply->isOpen())
        *body += reply->read(cap + 1 - body->size());
    return body->size() <= cap;
}

} // namespace

CappedBody getCapped(QNetworkAccessManager *manager, QNetworkRequest request, qint64 cap,
                     const QStringList &hosts)
{
    if (!hosts.isEmpty()) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
    }
    const ReplyHolder reply(manager->get(request));
    CappedBody result;
    // Read as it arrives, so that an endless body is cut off at the cap instead of filling memory.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&reply, &result, cap] {
        if (!readWithinCap(reply.get(), cap, &result.body)) {
            result.tooLarge = true;
            reply->abort();
        }
    });
    if (!hosts.isEmpty()) {
        QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(),
                         [&reply, &result, &hosts](const QUrl &target) {
                             const QUrl next = reply->url().resolved(target);
                             if (isPackageAddressAllowed(next, hosts)) {
                                 emit reply->redirectAllowed();
                                 return;
                             }
                             result.redirectRefused = true;
                             reply->abort();
                         });
    }
    waitForReply(reply.get());
    result.tooLarge = result.tooLarge || !readWithinCap(reply.get(), cap, &result.body);
    if (!result.tooLarge && !result.redirectRefused)
        result.failure = transferFailure(reply.get());
    return result;
}
