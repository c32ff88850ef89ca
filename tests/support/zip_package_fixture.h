#pragma once
// Small zip packages written with minizip, for the worker's tests.

#include <QByteArray>
#include <QList>
#include <QString>

struct ZipEntrySpec {
    QString name;       // as stored, "/" separated; a directory ends in "/"
    QByteArray content; // ignored for a directory
    bool readOnly = false;
};

// Writes a deflated zip made on a Unix host (files 0644 or, read-only, 0444; directories 0755).
// False on any failure.
bool writeZip(const QString &path, const QList<ZipEntrySpec> &entries);

// Breaks the local header of the entry at index (counted in file order) so that it no longer
// agrees with its central record: the entry becomes unreadable, the others stay intact.
bool breakLocalHeader(const QString &path, int index);

// Spoils the compressed data of the entry at index (in file order) while its headers stay
// consistent: the entry can be listed, but its data cannot be inflated.
bool breakEntryData(const QString &path, int index);

// Makes the end record claim count entries, whatever the central directory holds.
bool claimEntryCount(const QString &path, quint16 count);

// Bytes that do not compress, so that a package is as large as its content.
QByteArray incompressibleBytes(int size);
