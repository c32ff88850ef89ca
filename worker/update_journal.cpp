/*
 * Turns the steps of an update's switch into lines of text and reads such text back into an
 * UpdateJournal. A writer starts with journalText, adds a phaseLine, and appends more phase and
 * done lines as the work goes on. parseJournal walks the same order: header, folder line, steps,
 * count, then progress, where a later line overrides an earlier one. Paths are checked on reading,
 * through isSafeRelativePath, and not on writing.
 */
#include "worker/update_journal.h"

#include <QRegularExpression>
#include <QStringList>

#include "archive/entry_name.h"

namespace {

const QByteArray kHeader = QByteArrayLiteral("kestrova-update-journal 1");
// Paths are checked against the archive layer's limit when staged; this only bounds the input.
constexpr int kMaxPathLength = 32767;

struct PhaseName {
    UpdateJournal::Phase phase;
    const char *name;
};
// Used both ways, by parsePhase and phaseLine, so writing and reading cannot drift apart. Changing
// a word here makes journals already on disk unreadable.
constexpr PhaseName kPhaseNames[] = {
    {UpdateJournal::Phase::Staging, "staging"},
    {UpdateJournal::Phase::Switching, "switching"},
    {UpdateJournal::Phase::Undoing, "undoing"},
    {UpdateJournal::Phase::Finished, "finished"},
};

bool parseCount(const QByteArray &text, qint64 *value)
{
    // Eighteen digits stay below the qint64 limit of about 9.2e18, so the conversion cannot
    // overflow; nineteen could.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char digit : text)
        if (digit < '0' || digit > '9')
            return false;
    *value = text.toLongLong();
    return true;
}

bool parsePath(const QByteArray &text, QString *path)
{
    // Decoding replaces invalid bytes, so encoding the result again gives different bytes and
    // exposes them.
    const QString decoded = QString::fromUtf8(text);
    // Bytes that are not UTF-8 would name some other file once decoded.
    if (decoded.toUtf8() != text || !isSafeRelativePath(decoded))
        return false;
    *path = decoded;
    return true;
}

bool parseStep(const QByteArray &line, SwitchStep *step)
{
    // Only the first space separates, so a path may hold spaces: "backup my file.txt" gives the
    // path "my file.txt".
    const int space = line.indexOf(' ');
    if (space < 0)
        return false;
    const QByteArray word = line.left(space);
    const QByteArray rest = line.mid(space + 1);
    if (word == "mkdir" || word == "backup") {
        step->kind = word == "mkdir" ? SwitchStep::Kind::MakeFolder : SwitchStep::Kind::BackUp;
        return parsePath(rest, &step->path);
    }
    if (word != "place")
        return false;
    // "place 120 bin/a b.txt" gives sizeEnd 3, size 120 and path "bin/a b.txt". A missing size
    // (-1) or an empty one (0) is refused.
    const int sizeEnd = rest.indexOf(' ');
    step->kind = SwitchStep::Kind::Place;
    return sizeEnd > 0 && parseCount(rest.left(sizeEnd), &step->size) &&
           parsePath(rest.mid(sizeEnd + 1), &step->path);
}

bool parsePhase(const QByteArray &name, UpdateJournal::Phase *phase)
{
    for (const PhaseName &known : kPhaseNames)
        if (name == known.name) {
            *phase = known.phase;
            return true;
        }
    return false;
}

bool parseProgress(const QByteArray &line, UpdateJournal *journal)
{
    if (line.startsWith("phase ")) {
        UpdateJournal::Phase phase;
        if (!parsePhase(line.mid(6), &phase))
            return false;
        // Only a journal without steps is ever staging.
        if (phase == UpdateJournal::Phase::Staging && !journal->steps.isEmpty())
            return false;
        journal->phase = phase;
        return true;
    }
    // The count may not exceed the steps read before it, which also keeps the cast to int in
    // range. It may go down: "done 3" followed by "done 1" leaves 1.
    qint64 done = 0;
    if (!line.startsWith("done ") || !parseCount(line.mid(5), &done) ||
        done > journal->steps.size())
        return false;
    journal->stepsDone = static_cast<int>(done);
    return true;
}

QByteArray stepLine(const SwitchStep &step)
{
    switch (step.kind) {
    case SwitchStep::Kind::MakeFolder:
        return "mkdir " + step.path.toUtf8();
    case SwitchStep::Kind::BackUp:
        return "backup " + step.path.toUtf8();
    case SwitchStep::Kind::Place:
        break;
    }
    return "place " + QByteArray::number(step.size) + ' ' + step.path.toUtf8();
}

} // namespace

QByteArray journalText(const UpdateJournal &journal)
{
    QByteArray text = kHeader + '\n';
    text += journal.createdFolder ? "folder created\n" : "folder existing\n";
    for (const SwitchStep &step : journal.steps)
        text += stepLine(step) + '\n';
    // The count lets parseJournal notice lost or added step lines.
    text += "end " + QByteArray::number(journal.steps.size()) + '\n';
    return text;
}

QByteArray phaseLine(UpdateJournal::Phase phase)
{
    for (const PhaseName &known : kPhaseNames)
        if (known.phase == phase)
            return QByteArray("phase ") + known.name + '\n';
    return {};
}

QByteArray stepsDoneLine(int steps)
{
    return "done " + QByteArray::number(steps) + '\n';
}

bool parseJournal(const QByteArray &text, UpdateJournal *journal)
{
    // Splitting yields at least one element even for empty text, so removeLast has something to
    // remove. Without it, "done 12" cut to "done 1" would pass as a valid count.
    QList<QByteArray> lines = text.split('\n');
    // What follows the last line end is a line a kill cut off, or nothing.
    lines.removeLast();
    *journal = UpdateJournal{};
    // Four lines are the least a whole journal has: header, folder, "end 0" and a phase. After a
    // false return *journal may be partly filled and must not be used.
    if (lines.size() < 4 || lines[0] != kHeader)
        return false;
    if (lines[1] != "folder created" && lines[1] != "folder existing")
        return false;
    journal->createdFolder = lines[1] == "folder created";
    int index = 2;
    for (; index < lines.size() && !lines[index].startsWith("end "); ++index) {
        SwitchStep step;
        if (!parseStep(lines[index], &step))
            return false;
        journal->steps.append(step);
    }
    qint64 count = -1;
    // The index test comes first because the loop may have run out of lines without meeting "end
    // ".
    if (index == lines.size() || !parseCount(lines[index].mid(4), &count) ||
        count != journal->steps.size())
        return false;
    // The first phase line was written with the steps: without it the journal is not whole.
    if (index + 1 == lines.size() || !lines[index + 1].startsWith("phase "))
        return false;
    for (++index; index < lines.size(); ++index)
        if (!parseProgress(lines[index], journal))
            return false;
    return true;
}

bool isSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.size() > kMaxPathLength ||
        archive::isAbsolutePath(path.toStdU16String()))
        return false;
    // Both separators count, whichever the path uses; "a//b" and "a/" each give an empty level and
    // are refused.
    const QStringList levels = path.split(QRegularExpression(QStringLiteral("[\\\\/]")));
    for (const QString &level : levels)
        if (level.isEmpty() || level == QLatin1String(".") || level == QLatin1String(".."))
            return false;
    // Only the top level is reserved, as the update's own names lie directly in the install
    // folder. The journal's name is matched as a prefix, which also covers longer names that begin
    // with it.
    const QString first = levels.first();
    if (first.compare(kStagingFolderName, Qt::CaseInsensitive) == 0 ||
        first.compare(kBackupFolderName, Qt::CaseInsensitive) == 0 ||
        first.startsWith(kJournalFileName, Qt::CaseInsensitive))
        return false;
    return !archive::hasWindowsSpecialComponent(path.toStdU16String());
}
