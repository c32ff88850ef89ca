#pragma once
// Byte ranges of package answers: the one range a request may ask for, and the faults of a host
// whose ranges a differential update must not trust.

#include <QByteArray>
#include <QtGlobal>

#include "tools/vendor-stub/stub_faults.h"

// What a Range header asks of a body of a given size.
struct StubRange {
    enum class Kind { None, Satisfiable, Unsatisfiable };
    Kind kind = Kind::None;
    qint64 first = 0;
    qint64 last = 0; // inclusive, as Content-Range counts
};

// "bytes=A-B", "bytes=A-" and "bytes=-N" (the last N bytes); Kind::None for anything else, a
// list of ranges included, which the stand-in answers with the whole body as many hosts do.
StubRange parseStubRange(const QByteArray &header, qint64 size);

// Whether the answer to a package request, answerNumber counting those before it, may be a 206
// under the fault: no-ranges never, range-200-after-first only the first time.
bool stubServesRanges(StubFault fault, int answerNumber);

// True when the answer's body is to be damaged: the first answer after the first, under
// damage-span.
bool stubDamagesAnswer(StubFault fault, int answerNumber);
// The body with one byte in its middle changed.
QByteArray stubDamaged(QByteArray body);

// Whether the answer serves the settings' swapPackageName instead: every answer after the first,
// under replaced-after-first.
bool stubServesReplacement(StubFault fault, int answerNumber);
