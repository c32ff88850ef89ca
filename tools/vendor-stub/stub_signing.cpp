#include "tools/vendor-stub/stub_signing.h"

#include <QDateTime>

#include "tools/sign/package_entry_table.h"
#include "tools/sign/package_signing.h"

namespace {

struct StubTable {
    QByteArray directorySha256;
    QByteArray signedText; // the text whose digest the statement names
    QByteArray servedText; // the text the installer receives
};

// The package's table as kestrova-sign makes it, spoilt as the fault asks; false without one.
bool stubTable(const QString &packagePath, StubFault fault, StubTable *result)
{
    EntryTable table;
    QString detail;
    if (fault == StubFault::NoEntryTable ||
        entryTableOfPackage(packagePath, &result->directorySha256, &table, &detail) !=
            EntryTableResult::Made)
        return false;
    if (fault == StubFault::BadEntryDigest) {
        for (EntryTableLine &line : table) {
            if (line.size > 0) {
                line.sha256[0] = static_cast<char>(line.sha256[0] ^ 0x01);
                break;
            }
        }
    }
    result->signedText = entryTableText(table);
    result->servedText = result->signedText;
    if (fault == StubFault::EntryTableMismatch) {
        // A table of another release, as a stale copy on a cache would be: one digit differs.
        const int digit = result->servedText.indexOf('\n') + 1;
        result->servedText[digit] = result->servedText[digit] == '0' ? '1' : '0';
    }
    return true;
}

} // namespace

void addReleaseStatement(QJsonObject *reply, const QString &packagePath,
                         const QByteArray &privateKeyPem, qint64 release, StubFault fault,
                         bool tableAsFile)
{
    // Issued a day before: a statement just made, valid for a week, as the release job makes them;
    // or one whose week ended a minute ago.
    QDateTime issued = QDateTime::currentDateTimeUtc().addDays(-1);
    if (fault == StubFault::Expired)
        issued = issued.addDays(-6).addSecs(-60);
    ReleaseStatement statement;
    if (!statementForPackage(packagePath, release, issued, 7, &statement))
        return;
    if (fault == StubFault::BadDigest) {
        // Signed all the same: only the digest disagrees with the bytes served.
        statement.zipSha256[0] = static_cast<char>(statement.zipSha256[0] ^ 0x01);
    }
    StubTable table;
    const bool withTable = stubTable(packagePath, fault, &table);
    if (withTable)
        nameEntryTable(&statement, table.directorySha256, table.signedText);
    SignedRelease signedRelease;
    if (!signRelease(privateKeyPem, statement, &signedRelease))
        return;
    if (fault == StubFault::BadSignature)
        signedRelease.signature[10] = static_cast<char>(signedRelease.signature[10] ^ 0x01);
    signedRelease.entryTable = table.servedText;
    const bool asFile = withTable && (tableAsFile || !signedRelease.entryTableFitsInline());
    const QJsonObject members =
        signedRelease.members(asFile ? entryTableFileAddress(packagePath) : QString());
    for (auto member = members.begin(); member != members.end(); ++member) {
        if (member.key() != QLatin1String("releaseSignature") || fault != StubFault::Unsigned)
            reply->insert(member.key(), member.value());
    }
}

QByteArray stubEntryTableFile(const QString &packagePath, StubFault fault)
{
    StubTable table;
    return stubTable(packagePath, fault, &table) ? table.servedText : QByteArray();
}
