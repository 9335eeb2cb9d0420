#pragma once

#include <memory>
#include <string>

#include "engine/work/WorkStatusData.h"

namespace pmx {

// A status payload that carries an error message. Immutable, so safe to share between threads.
class WorkErrorData : public virtual WorkStatusData {
public:
    static std::shared_ptr<WorkErrorData> Create(const std::string& message);

    explicit WorkErrorData(std::string message);

    // Puts "errorMessage".
    void Describe(boost::property_tree::ptree& tree) const override;
    // The message.
    std::string ErrorSummary() const override;
    const std::string& Message() const { return message_; }

private:
    const std::string message_;
};

}  // namespace pmx
