/*
 * Turns a folder tree into a sorted map from path to a one-line description, so that two states of
 * it can be compared entry by entry. Paths are cut by the length of the folder's name, so
 * snapshots to be compared need that name spelt with the same ending, with or without a slash.
 */
#include "tests/worker/folder_snapshot.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

FolderSnapshot snapshotFolder(const QString &folder)
{
    FolderSnapshot snapshot;
    // Links are listed but not entered, as FollowSymlinks is not set; System is what makes Qt list
    // dangling links as well.
    QDirIterator walk(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QFileInfo info(path);
        const QString name = path.mid(folder.size());
        // Asked before isDir(), which follows links and would record a link to a folder as a plain
        // folder.
        if (info.isSymLink()) {
            snapshot.insert(name, QStringLiteral("link ") + info.symLinkTarget());
        } else if (info.isDir()) {
            snapshot.insert(name, QStringLiteral("folder"));
        } else {
            QFile file(path);
            QCryptographicHash digest(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly))
                digest.addData(&file);
            snapshot.insert(name, QStringLiteral("%1 %2 %3")
                                      .arg(QString::fromLatin1(digest.result().toHex()))
                                      .arg(static_cast<int>(info.permissions()), 0, 16)
                                      .arg(info.lastModified().toMSecsSinceEpoch()));
        }
    }
    return snapshot;
}

QString describeDifference(const FolderSnapshot &expected, const FolderSnapshot &actual)
{
    QStringList lines;
    // This pass finds changed and missing paths. A missing key yields an empty string, which no
    // stored description equals.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (actual.value(it.key()) != it.value())
            lines.append(
                QStringLiteral("%1: expected %2, found %3")
                    .arg(it.key(), it.value(), actual.value(it.key(), QStringLiteral("nothing"))));
    // Only paths new in the actual snapshot are left to find, as changed ones are already listed.
    for (auto it = actual.begin(); it != actual.end(); ++it)
        if (!expected.contains(it.key()))
            lines.append(QStringLiteral("%1: unexpected %2").arg(it.key(), it.value()));
    return lines.join(QLatin1Char('\n'));
}
