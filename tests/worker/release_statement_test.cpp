// The release statement's text: what the vendor's tool writes is read back as it was, and a text
// that is not quite a statement is no statement at all, whoever signed it.

#include <gtest/gtest.h>

#include "worker/release_statement.h"

namespace {

// Checks both directions of the release statement's text. One test fills a ReleaseStatement, pins
// the exact text that text() makes of it and parses that text back field by field. The other gives
// parseReleaseStatement() a table of good and bad texts, built with the help of statementText(),
// and compares only whether each is accepted. Both start from this digest: the first decodes it to
// bytes, the second puts it between quotes.
const char kDigest[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The arguments are raw JSON, so a caller brings the quotes of a string itself. That lets one
// template yield a release of 12, 12.5 or "12".
QByteArray statementText(const char *release, const char *size, const char *digest,
                         const char *issued, const char *expires)
{
    return QStringLiteral(R"({"release":%1,"zipSize":%2,"zipSha256":%3,"issued":%4,"expires":%5})")
        .arg(QLatin1String(release), QLatin1String(size), QLatin1String(digest),
             QLatin1String(issued), QLatin1String(expires))
        .toUtf8();
}

TEST(ReleaseStatement, TheTextWrittenIsReadBackAsItWas)
{
    ReleaseStatement written;
    // The largest signed 32-bit number is still a valid release; the table below refuses the next
    // one, 2147483648.
    written.release = 2147483647;
    written.zipSize = 5000000000;
    written.zipSha256 = QByteArray::fromHex(kDigest);
    written.issued = QDateTime(QDate(2026, 12, 17), QTime(3, 0, 0), Qt::UTC);
    written.expires = written.issued.addDays(7);
    // Member order, the absence of blanks and the Z of UTC are all pinned, because a signature
    // covers the exact bytes. Seven days after the 17th gives the 24th.
    EXPECT_EQ(written.text(),
              QByteArray(R"({"release":2147483647,"zipSize":5000000000,"zipSha256":")") + kDigest +
                  R"(","issued":"2026-12-17T03:00:00Z","expires":"2026-12-24T03:00:00Z"})");
    ReleaseStatement read;
    ASSERT_TRUE(parseReleaseStatement(written.text(), &read));
    EXPECT_EQ(read.release, written.release);
    EXPECT_EQ(read.zipSize, written.zipSize);
    EXPECT_EQ(read.zipSha256, written.zipSha256);
    EXPECT_EQ(read.issued, written.issued);
    EXPECT_EQ(read.expires, written.expires);
}

TEST(ReleaseStatement, ATextThatIsNotQuiteAStatementIsRefused)
{
    // With its quotes the value has 66 characters, so left(64) in the "digest short" case keeps
    // the opening quote and 63 digits.
    const QByteArray digest = QByteArray("\"") + kDigest + '"';
    const char *const issued = "\"2026-12-17T03:00:00Z\"";
    const char *const expires = "\"2026-12-24T03:00:00Z\"";
    // The "more members" text is joined from two halves: mid(1) drops the second one's opening
    // brace.
    const struct {
        const char *name;
        QByteArray text;
        bool accepted;
    } cases[] = {
        {"well-formed", statementText("12", "100", digest, issued, expires), true},
        {"more members",
         QByteArray(R"({"zipEntryTableSha256":"ab",)") +
             statementText("12", "100", digest, issued, expires).mid(1),
         true},
        {"release 0", statementText("0", "100", digest, issued, expires), false},
        {"release a fraction", statementText("12.5", "100", digest, issued, expires), false},
        {"release as text", statementText("\"12\"", "100", digest, issued, expires), false},
        {"release past a REG_DWORD", statementText("2147483648", "100", digest, issued, expires),
         false},
        {"size negative", statementText("12", "-1", digest, issued, expires), false},
        {"digest in capitals", statementText("12", "100", digest.toUpper(), issued, expires),
         false},
        {"digest short", statementText("12", "100", digest.left(64) + '"', issued, expires), false},
        {"time without its zone",
         statementText("12", "100", digest, "\"2026-12-17T03:00:00\"", expires), false},
        {"time in another zone",
         statementText("12", "100", digest, "\"2026-12-17T03:00:00+08:00\"", expires), false},
        {"no such day", statementText("12", "100", digest, "\"2026-13-17T03:00:00Z\"", expires),
         false},
        {"expires when issued", statementText("12", "100", digest, issued, issued), false},
        {"expires before issued", statementText("12", "100", digest, expires, issued), false},
        {"a member missing", R"({"release":12,"zipSize":100})", false},
        {"an array", "[" + statementText("12", "100", digest, issued, expires) + "]", false},
        {"no JSON", "release 12", false},
    };
    for (const auto &c : cases) {
        ReleaseStatement statement;
        EXPECT_EQ(parseReleaseStatement(c.text, &statement), c.accepted)
            << c.name << ": " << c.text.toStdString();
    }
}

} // namespace
