#pragma once

#include <QString>

// The local name of a package: the part of its address after the last "/", as it stands (a query
// or fragment stays part of it). Empty when Windows could not store a file of that name in the
// installer's folder: empty, "." or "..", or holding a control character or one of the
// characters \ / : * ? " < > |
QString packageFileName(const QString &zipUrl);
