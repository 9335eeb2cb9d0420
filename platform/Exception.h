#pragma once

#include <exception>
#include <string>

namespace pmx {

// Describes exceptions for logs, analytics and error summaries.
class Exception {
public:
    // The implementation's type-information name of the dynamic type.
    static std::string Type(const std::exception& e);
    static std::string What(const std::exception& e);
    // Type + ";" + message.
    static std::string ToString(const std::exception& e);
};

}  // namespace pmx
