#pragma once

#include <exception>
#include <memory>
#include <string>

namespace pmx::file {

// Base of the file layer's failures. The dynamic type is what callers classify by (into
// transfer errors); the description, where the thrower had one, is for people: the operation,
// the path and the system's reason. Memory exhaustion is std::bad_alloc instead.
class Exception : public std::exception {
public:
    Exception() = default;
    explicit Exception(const std::string& description)
        : description_(std::make_shared<const std::string>(description)) {}

    const char* what() const noexcept override {
        return description_ ? description_->c_str() : "file system error";
    }

private:
    // Shared, so that copying an exception cannot throw.
    std::shared_ptr<const std::string> description_;
};

}  // namespace pmx::file
