#pragma once

#include <string>
#include <vector>

#include "updater/SimpleProcess.h"

namespace pmx::updater::posix {

// Starts the program with posix_spawn in a session of its own (it outlives the updater and
// gets no signal meant for the updater's terminal), with standard input and output on
// /dev/null, the environment inherited, and default signal handling and an empty signal mask
// whatever the updater's threads had set. posix_spawn returns only once the child has
// executed the program or failed to (glibc waits for the exec in the child and returns its
// error, as the pipe of a fork/exec launcher would), so a program that cannot be started is a
// failed Launch, never a child that exits with 127. A child not waited for is reaped by a
// detached thread, so it never lingers as a zombie.
class SimpleProcessImpl : public SimpleProcess {
public:
    using SimpleProcess::SimpleProcess;

    bool Launch(bool wait, const std::vector<std::string>& arguments) override;
};

}  // namespace pmx::updater::posix
