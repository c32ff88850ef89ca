#include "platform/running_marker.h"

#include <QDir>
#include <QFile>
#include <QObject>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Holds the locked file open for as long as its owner lives.
class HeldLock : public QObject {
public:
    HeldLock(int descriptor, QObject *owner) : QObject(owner), m_descriptor(descriptor) {}
    ~HeldLock() override { ::close(m_descriptor); }

private:
    int m_descriptor;
};

bool isPlainNameCharacter(QChar c)
{
    return (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == QLatin1Char('.') ||
           c == QLatin1Char('-');
}

// Keys are names, never paths: anything but a plain name character becomes "_".
QString lockFileName(const QString &key)
{
    QString name = key;
    for (QChar &c : name) {
        if (!isPlainNameCharacter(c))
            c = QLatin1Char('_');
    }
    return QDir::tempPath() + QStringLiteral("/kestrova-") + name + QStringLiteral(".lock");
}

} // namespace

bool claimRunningMarker(QObject *owner, const QString &lockKey, const QString &markerKey)
{
    // Taking a file lock is one atomic step: nothing is left to serialise with lockKey.
    Q_UNUSED(lockKey)
    const QByteArray path = QFile::encodeName(lockFileName(markerKey));
    // Any user may start an installer: the file is readable by all, and a link planted under its
    // name in the shared folder is not followed. Nor may anything planted there hang the start:
    // opening a FIFO would wait for a writer, so the open does not wait, and only a plain file
    // can be the marker.
    const int descriptor =
        ::open(path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    new HeldLock(descriptor, owner);
    return true;
}

} // namespace platform
