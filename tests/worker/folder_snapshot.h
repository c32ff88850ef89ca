#pragma once
// What an install folder holds, for comparing it before and after an update: every file's path,
// content digest, permissions and write time, every folder and link.

#include <QMap>
#include <QString>

using FolderSnapshot = QMap<QString, QString>;

FolderSnapshot snapshotFolder(const QString &folder);

// The paths that differ, one line each, for assertion messages.
QString describeDifference(const FolderSnapshot &expected, const FolderSnapshot &actual);
