#pragma once
// The vendor's per-entry table of a package: every central-directory record's name, uncompressed
// size and the SHA-256 of its content, in the directory's order. Signed through its digest in the
// release statement, it is what a differential update holds installed files and fetched entries
// to, since CRC-32 can be made to match by whoever controls the package host.
//
// The text, exactly (one canonical spelling per table, so that its digest names one table):
//
//   kestrova-entry-table 1\n
//   <SHA-256, 64 lower-case hex digits> <size in decimal, no leading zeros> <name>\n   (per entry)
//
// The name is the record's name bytes as stored; every byte outside "!" to "~" and each of
// '"', '%' and '\' is written as "%" and two upper-case hex digits, so a line holds no space but
// its two separators and the text stays plain ASCII. A folder entry has the size 0 and the digest
// of no bytes.

#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

struct EntryTableLine {
    std::string name; // the record's name bytes, as stored
    uint64_t size = 0;
    QByteArray sha256; // 32 bytes
};

using EntryTable = std::vector<EntryTableLine>;

// A table up to this size travels inside the update information (whose reply is cut off at
// 1 MiB); a larger one is a file next to the package.
constexpr int kEntryTableMaxInlineBytes = 768 * 1024;
// The installer takes no larger table file: about 140,000 entries of usual names.
constexpr qint64 kEntryTableMaxBytes = 16 * 1024 * 1024;

QByteArray entryTableText(const EntryTable &table);

// Reads a table's text; false unless it is spelt exactly as entryTableText would write it.
bool parseEntryTable(const QByteArray &text, EntryTable *table);
