#include "platform/running_marker.h"

#include <QCryptographicHash>
#include <QObject>
#include <string>

#include <windows.h>

namespace platform {

namespace {

// No wait for the lock may hang the start: any program of the user can create the lock under its
// name and never release it. The lock is held only around one kernel call, so a starter that
// waits longer than this is facing such a program, and the marker's creation decides alone.
constexpr DWORD kLockWaitMs = 3000;

// The names Qt gives these objects (QSystemSemaphore, QSharedMemory), so that an installer built
// with Qt's classes and this one keep each other out.
std::wstring kernelObjectName(const QString &key, const QString &prefix)
{
    QString name = prefix;
    for (const QChar c : key) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            name += c;
    }
    name += QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    return name.toStdWString();
}

// Holds the marker's handle for as long as its owner lives.
class HeldMarker : public QObject {
public:
    HeldMarker(HANDLE handle, QObject *owner) : QObject(owner), m_handle(handle) {}
    ~HeldMarker() override { CloseHandle(m_handle); }

private:
    HANDLE m_handle;
};

} // namespace

bool claimRunningMarker(QObject *owner, const QString &lockKey, const QString &markerKey)
{
    const HANDLE lock = CreateSemaphoreW(
        nullptr, 1, MAXLONG, kernelObjectName(lockKey, QStringLiteral("qipc_systemsem_")).c_str());
    const bool locked = lock && WaitForSingleObject(lock, kLockWaitMs) == WAIT_OBJECT_0;
    // The mapping lives as long as a handle to it is open: it goes with owner, or with the process.
    // Creating it is one step that tells whether it existed, with or without the lock.
    SetLastError(ERROR_SUCCESS);
    const HANDLE marker = CreateFileMappingW(
        INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
        kernelObjectName(markerKey, QStringLiteral("qipc_sharedmemory_")).c_str());
    const bool claimed = marker && GetLastError() != ERROR_ALREADY_EXISTS;
    if (locked)
        ReleaseSemaphore(lock, 1, nullptr);
    if (lock)
        CloseHandle(lock);
    if (!claimed) {
        if (marker)
            CloseHandle(marker);
        return false;
    }
    new HeldMarker(marker, owner);
    return true;
}

} // namespace platform
