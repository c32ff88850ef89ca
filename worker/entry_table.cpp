/*
 * Writes an entry table as text and reads it back, accepting one spelling only. Reading goes line
 * by line through readLine, which decodes a name and then encodes it again with encodedName, the
 * function that writes it, to compare the two. The caller's table is assigned only after the last
 * line has passed.
 */
#include "worker/entry_table.h"

#include <QList>

namespace {

const QByteArray kHeader = QByteArrayLiteral("kestrova-entry-table 1\n");

bool writtenAsIs(unsigned char byte)
{
    return byte >= '!' && byte <= '~' && byte != '"' && byte != '%' && byte != '\\';
}

// The name bytes "a b%" become "a%20b%25".
QByteArray encodedName(const std::string &name)
{
    QByteArray encoded;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (writtenAsIs(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += QByteArray(1, static_cast<char>(byte)).toHex().toUpper();
        }
    }
    return encoded;
}

// QByteArray::fromHex takes upper case and skips characters that are no digits, so the text is
// checked before it is decoded.
bool isLowerHex(const QByteArray &text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool readLine(const QByteArray &line, EntryTableLine *entry)
{
    const QList<QByteArray> fields = line.split(' ');
    // The largest 64-bit size, 18446744073709551615, has 20 digits.
    if (fields.size() != 3 || fields[0].size() != 64 || !isLowerHex(fields[0]) ||
        fields[1].isEmpty() || fields[1].size() > 20 || fields[2].isEmpty())
        return false;
    bool ok = false;
    const qulonglong size = fields[1].toULongLong(&ok);
    // Twenty nines overflow and clear ok; "007" reads as 7, is written back as "7" and is refused.
    if (!ok || QByteArray::number(size) != fields[1])
        return false;
    const QByteArray name = QByteArray::fromPercentEncoding(fields[2]);
    entry->name.assign(name.constData(), static_cast<size_t>(name.size()));
    entry->size = size;
    entry->sha256 = QByteArray::fromHex(fields[0]);
    // Only the one spelling: no byte written as-is that must be encoded, no lower-case digits.
    return encodedName(entry->name) == fields[2];
}

} // namespace

QByteArray entryTableText(const EntryTable &table)
{
    QByteArray text = kHeader;
    for (const EntryTableLine &entry : table) {
        text += entry.sha256.toHex() + ' ' + QByteArray::number(qulonglong(entry.size)) + ' ' +
                encodedName(entry.name) + '\n';
    }
    return text;
}

bool parseEntryTable(const QByteArray &text, EntryTable *table)
{
    // The final line break guarantees that the search below finds an end for each line. The header
    // alone passes as a table without entries.
    if (!text.startsWith(kHeader) || !text.endsWith('\n'))
        return false;
    EntryTable read;
    int at = kHeader.size();
    while (at < text.size()) {
        const int end = text.indexOf('\n', at);
        EntryTableLine entry;
        if (!readLine(text.mid(at, end - at), &entry))
            return false;
        read.push_back(std::move(entry));
        at = end + 1;
    }
    *table = std::move(read);
    return true;
}
