/*
 * Works out which bytes a Range header asks for, and decides from the fault and the number of
 * earlier package requests how an answer deviates. Nothing is remembered between calls, so the
 * caller supplies that number, 0 for the first answer.
 */
#include "tools/vendor-stub/stub_ranges.h"

StubRange parseStubRange(const QByteArray &header, qint64 size)
{
    StubRange range;
    if (!header.startsWith("bytes=") || header.contains(','))
        return range;
    const QByteArray ranges = header.mid(6).trimmed();
    const int dash = ranges.indexOf('-');
    if (dash < 0)
        return range;
    bool firstOk = false;
    bool lastOk = false;
    const qint64 first = ranges.left(dash).toLongLong(&firstOk);
    const qint64 last = ranges.mid(dash + 1).toLongLong(&lastOk);
    // With 2000 bytes, bytes=-500 gives 1500 to 1999, and bytes=-5000 starts at 0 and gives the
    // whole body.
    if (dash == 0) {
        if (!lastOk || last < 0)
            return range;
        range.kind =
            last == 0 || size == 0 ? StubRange::Kind::Unsatisfiable : StubRange::Kind::Satisfiable;
        range.first = qMax<qint64>(0, size - last);
        range.last = size - 1;
        return range;
    }
    // An empty end is allowed, so lastOk matters only when something follows the dash.
    if (!firstOk || first < 0 || (dash + 1 < ranges.size() && (!lastOk || last < first)))
        return range;
    range.kind = first >= size ? StubRange::Kind::Unsatisfiable : StubRange::Kind::Satisfiable;
    range.first = first;
    // An end past the body is pulled back: bytes=1500-9999 of 2000 bytes ends at 1999.
    range.last = dash + 1 < ranges.size() ? qMin(last, size - 1) : size - 1;
    return range;
}

bool stubServesRanges(StubFault fault, int answerNumber)
{
    if (fault == StubFault::NoRanges)
        return false;
    return fault != StubFault::RangeAs200AfterFirst || answerNumber == 0;
}

bool stubDamagesAnswer(StubFault fault, int answerNumber)
{
    return fault == StubFault::DamageSpan && answerNumber == 1;
}

QByteArray stubDamaged(QByteArray body)
{
    // XOR with a nonzero constant always alters the byte, and the length stays the same.
    if (!body.isEmpty())
        body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 0x5a);
    return body;
}

bool stubServesReplacement(StubFault fault, int answerNumber)
{
    return fault == StubFault::ReplacedAfterFirst && answerNumber > 0;
}
