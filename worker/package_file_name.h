#pragma once

#include <QString>

// The local name of a package: the part of its address after the last "/", as it stands (a query
// or fragment stays part of it). Empty when Windows could not store a file of that name in the
// installer's folder, or would store it under another name or open a device instead: empty, "."
// or "..", or a name that platform::isNameWindowsWouldNotKeep refuses (a control character, one of
// \ / : * ? " < > |, a trailing dot or space, a reserved device name such as CON, NUL, COM0 or
// LPT1, with or without an extension).
QString packageFileName(const QString &zipUrl);

// The name to try when the ones before it are taken: the name itself for attempt 0, then with
// " (attempt)" before its extension ("client_2 (1).zip").
QString packageFileCandidate(const QString &fileName, int attempt);
