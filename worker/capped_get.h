#pragma once
// A GET whose body the worker keeps in memory: read as it arrives and cut off at a cap, so that a
// server cannot fill memory with an endless answer.

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;

struct CappedBody {
    QByteArray body;
    bool tooLarge = false; // the body grew past the cap and the transfer was ended
    bool redirectRefused = false;
    QString failure; // the transfer's failure, empty when it succeeded with a 2xx status
    bool ok() const { return !tooLarge && !redirectRefused && failure.isEmpty(); }
};

// Blocks the worker thread until the answer is in. With hosts given, a redirect is followed only
// to an HTTPS address on one of them (package_trust.h); otherwise as the request says.
CappedBody getCapped(QNetworkAccessManager *manager, QNetworkRequest request, qint64 cap,
                     const QStringList &hosts = {});
