#pragma once
// Runs a job on a second thread and waits for it: a QThread where Qt is built, a std::thread in the
// Qt-free build.

#include <functional>

// withSignalStack: the thread first asks for its own signal stack, as a long-running worker would.
void runOnThread(bool withSignalStack, const std::function<void()> &job);
