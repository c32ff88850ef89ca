#pragma once
// The texts that travel with netReqFinish: one JSON object each, as indented JSON.

#include <QString>

// code 0 with total and recv: bytes for the download, entries for the unpacking.
QString progressReport(qint64 total, qint64 recv);
// code -1 with the user-facing message and the detail.
QString failureReport(const QString &message, const QString &error);
// code 0, with the release number of the package installed when a release statement named it
// (release >= 0): the window records it for the next install to be held against.
QString finishedReport(qint64 release = -1);
