#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/crc.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include "tests/file/FileTestSupport.h"
#include "tools/pack/PackOptions.h"

extern char** environ;

namespace pmx::test {

// The standard CRC-32 from another library than the packer's, so a check does not repeat the
// code it checks.
inline uint32_t Crc(const std::string& bytes) {
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

// `size` bytes drawn from `seed`: different chunks never share a checksum by accident.
inline std::string RandomBytes(std::size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Polls `condition` until it holds (true) or a deadline far beyond any healthy run passes.
inline bool PollUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

// Starts `args` (a program path first) with its standard output and error going to the files
// "stdout" and "stderr" of `folder`, and `extraEnvironment` ("NAME=value") added to this
// process's; the child's id, or -1.
inline pid_t SpawnWithOutput(std::vector<std::string> args, const file::test::TempFolder& folder,
                             std::vector<std::string> extraEnvironment = {}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable) environment.push_back(*variable);
    for (auto& variable : extraEnvironment) environment.push_back(variable.data());
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

// Kills and reaps a child that a failed check left running; Release() once it has been reaped.
class ChildGuard {
public:
    explicit ChildGuard(pid_t child) : child_(child) {}
    ~ChildGuard() {
        if (child_ <= 0) return;
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    void Release() { child_ = -1; }

private:
    pid_t child_;
};

// Packing "src" of `folder` into "out": partner "partner", package "pkg", version "2.1".
inline tools::PackOptions SamplePackOptions(const file::test::TempFolder& folder,
                                            uint64_t chunkSize) {
    tools::PackOptions options;
    options.source = folder / "src";
    options.output = folder / "out";
    options.partnerId = "partner";
    options.packageId = "pkg";
    options.versionId = "2.1";
    options.chunkSize = chunkSize;
    options.nodes = {{"127.0.0.1:8001", 3}, {"127.0.0.1:8002", 1}};
    return options;
}

}  // namespace pmx::test
