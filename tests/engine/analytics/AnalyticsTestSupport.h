#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/work/SimpleWork.h"
#include "engine/work/SimpleWorkRetryCallback.h"
#include "engine/work/WorkCompleteCallback.h"
#include "engine/work/WorkStatus.h"
#include "file/posix/FilesystemImpl.h"

namespace pmx::test {

// Generous: the machine is shared and the sanitizers are slow. Only a failing test waits this
// long.
constexpr std::chrono::seconds kDeadline{60};

// Records the completions and retries of the works it is registered with. Thread-safe. Like
// every callback, it must outlive the works it watches: declare it before their manager.
class WorkRecorder : public WorkCompleteCallback, public SimpleWorkRetryCallback {
public:
    void OnWorkComplete(const std::shared_ptr<const Work>&, const WorkStatus& status) override {
        std::lock_guard<std::mutex> lock(mutex_);
        statuses_.push_back(status);
        changed_.notify_all();
    }
    void OnSimpleWorkRetry(const std::shared_ptr<const SimpleWork>&, const WorkStatus&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++retries_;
    }
    // Registers both callbacks with the work, before it is started.
    void Watch(SimpleWork& work) {
        work.AddCompleteCallback(*this);
        work.AddRetryCallback(*this);
    }
    bool WaitForCompletions(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return statuses_.size() >= count; });
    }
    std::vector<WorkStatus> Statuses() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_;
    }
    int Retries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return retries_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WorkStatus> statuses_;
    int retries_ = 0;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pmx-analytics-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The real file system, with the user's application-data folder moved to a test folder.
class TestFilesystem : public file::posix::FilesystemImpl {
public:
    explicit TestFilesystem(std::string applicationData)
        : applicationData_(std::move(applicationData)) {}
    std::string GetApplicationDataPath(ResourceDomain) override { return applicationData_; }

private:
    const std::string applicationData_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace pmx::test
