#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "file/BadPathException.h"
#include "file/InUseException.h"
#include "file/InaccessibleException.h"
#include "file/InsufficientSpaceException.h"
#include "file/InvalidMapException.h"
#include "file/MemoryMappedData.h"
#include "file/NotFoundException.h"
#include "file/OutOfBoundsException.h"
#include "file/UnknownException.h"

namespace pmx::file::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pmx-file-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        // Reachable by an unprivileged child that a test may start.
        std::filesystem::permissions(path_, std::filesystem::perms(0755));
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Creates the file (and its folders) with the given content.
    void Write(const std::string& relative, const std::string& content) const {
        const std::filesystem::path file = *this / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

// The name of the file exception (or other failure) `operation` ends in, "none" without one,
// so that tables of cases can compare and print outcomes.
template <typename Operation>
std::string Outcome(Operation&& operation) {
    try {
        operation();
        return "none";
    } catch (const BadPathException&) {
        return "BadPath";
    } catch (const InUseException&) {
        return "InUse";
    } catch (const InaccessibleException&) {
        return "Inaccessible";
    } catch (const InsufficientSpaceException&) {
        return "InsufficientSpace";
    } catch (const InvalidMapException&) {
        return "InvalidMap";
    } catch (const NotFoundException&) {
        return "NotFound";
    } catch (const OutOfBoundsException&) {
        return "OutOfBounds";
    } catch (const UnknownException&) {
        return "Unknown";
    } catch (const std::bad_alloc&) {
        return "bad_alloc";
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

// What ProcessAll hands its step: the window's first byte and length.
struct ProcessedWindow {
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
};

inline ProcessedWindow Processed(MemoryMappedData& data) {
    ProcessedWindow seen;
    data.ProcessAll(
        [](const uint8_t* bytes, uint64_t length, void* state) noexcept {
            *static_cast<ProcessedWindow*>(state) = {bytes, length};
        },
        &seen);
    return seen;
}

// Runs `body` in a forked child and returns what it returned ("" for success by convention),
// or a description of how the child died. For what must not touch the test process: dropped
// privileges, private mounts.
inline std::string RunInChild(const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        close(channel[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("child threw: ") + e.what();
        } catch (...) {
            report = "child threw something";
        }
        const char* data = report.data();
        std::size_t left = report.size();
        while (left > 0) {
            const ssize_t n = write(channel[1], data, left);
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return report;
}

// A byte that depends on its file offset, to check that every byte landed where it belongs.
inline uint8_t PatternByte(uint64_t offset) {
    return static_cast<uint8_t>((offset * 2654435761u) >> 13);
}

inline std::string Pattern(uint64_t first, uint64_t length) {
    std::string bytes(length, '\0');
    for (uint64_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(PatternByte(first + i));
    return bytes;
}

}  // namespace pmx::file::test
