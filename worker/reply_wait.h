#pragma once
// How each network step waits for its reply, and who frees the reply.

#include <QNetworkReply>
#include <memory>

// A step takes its reply into a ReplyHolder the moment the manager hands it over and frees it when
// the step is done with it, before its manager goes: the worker thread runs no event loop between
// steps, so deleteLater would keep every reply until the thread ends.
using ReplyHolder = std::unique_ptr<QNetworkReply>;

// Blocks the worker thread in a local event loop until the reply has finished or, with a deadline,
// until that many milliseconds have passed, whichever comes first; the reply stays as it is.
void waitForReply(QNetworkReply *reply, int deadlineMs = -1);

// Blocks the worker thread in a local event loop for msecs milliseconds, as a pause between two
// requests.
void pauseWorker(int msecs);
