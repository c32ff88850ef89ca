#pragma once
// Ends the process the way a kill from outside does: SIGKILL, TerminateProcess.
[[noreturn]] void stopAtOnce();
