/*
 * Turns Qt's asynchronous signals into blocking waits by running a local event loop.
 */
#include "worker/reply_wait.h"

#include <QEventLoop>
#include <QTimer>

void waitForReply(QNetworkReply *reply, int deadlineMs)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    if (deadlineMs >= 0) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(deadlineMs);
    }
    // A reply already finished will not emit the signal again, so without a deadline the loop
    // would never quit.
    if (!reply->isFinished())
        loop.exec();
}

void pauseWorker(int msecs)
{
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}
