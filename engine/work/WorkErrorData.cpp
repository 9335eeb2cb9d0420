/*
 * Keeps one error message, moved in at construction, and gives the same text to both the described
 * tree and the one-line summary.
 */
#include "engine/work/WorkErrorData.h"

#include <utility>

namespace pmx {

std::shared_ptr<WorkErrorData> WorkErrorData::Create(const std::string& message) {
    return std::make_shared<WorkErrorData>(message);
}

WorkErrorData::WorkErrorData(std::string message) : message_(std::move(message)) {}

void WorkErrorData::Describe(boost::property_tree::ptree& tree) const {
    tree.put("errorMessage", message_);
}

std::string WorkErrorData::ErrorSummary() const { return message_; }

}  // namespace pmx
