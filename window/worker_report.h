#pragma once
// Reading the worker's reports: the text of a JSON object whose members are all optional.

#include <QString>
#include <QtGlobal>
#include <optional>

struct WorkerReport {
    int code = 0;
    QString message;
    QString error;
    qint64 total = 0;
    qint64 recv = 0;
    qint64 release = -1; // of a finished report: the release installed; -1 when not told
};

// Anything that is not a JSON object reads as an empty one, so as code 0. code follows
// QJsonValue::toInt (a string or a fraction reads as 0); total and recv are read as 64-bit
// integers, because a package can be larger than 2 GB.
WorkerReport parseWorkerReport(const QString &data);

// Bar value for a progress report: the download fills 0..50, unpacking 50..100, each
// truncated (recv * 100 / total, then / 2). Empty when total is 0 or below (no size known).
std::optional<int> progressPercent(int type, qint64 recv, qint64 total);

// A byte count as a user reads it: "512 B", "12.3 MB".
QString formatByteCount(qint64 bytes);
