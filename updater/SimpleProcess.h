#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pmx::updater {

// Starts one program, given by its path, with an argument vector: no shell and no search path,
// so nothing in a name or an argument can change what runs. Thread-compatible.
class SimpleProcess {
public:
    explicit SimpleProcess(std::string path) : path_(std::move(path)) {}
    virtual ~SimpleProcess() = default;
    SimpleProcess(const SimpleProcess&) = delete;
    SimpleProcess& operator=(const SimpleProcess&) = delete;

    const std::string& Path() const { return path_; }

    // `arguments` follow the program's path as argv[1...]. With `wait` false: true once the
    // program is running (it is not waited for); false when it could not be started. With
    // `wait` true: true when it ran and exited with status 0.
    virtual bool Launch(bool wait, const std::vector<std::string>& arguments) = 0;

private:
    const std::string path_;
};

}  // namespace pmx::updater
