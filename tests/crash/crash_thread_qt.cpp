/*
 * Runs the job on a QThread and blocks until it has returned. run() executes on the new thread, so
 * the signal stack is requested there, before the job that may overflow the normal stack.
 */
#include "crash_thread.h"
#include "platform/crash_dump.h"

#include <QThread>

namespace {

class CrashThread : public QThread {
public:
    CrashThread(bool withSignalStack, std::function<void()> job)
        : m_withSignalStack(withSignalStack), m_job(std::move(job))
    {
        setObjectName("CrashThread");
    }

protected:
    void run() override
    {
        if (m_withSignalStack)
            platform::enableCrashDumpsOnThisThread();
        m_job();
    }

private:
    bool m_withSignalStack;
    std::function<void()> m_job;
};

} // namespace

void runOnThread(bool withSignalStack, const std::function<void()> &job)
{
    CrashThread thread(withSignalStack, job);
    thread.start();
    thread.wait();
}
