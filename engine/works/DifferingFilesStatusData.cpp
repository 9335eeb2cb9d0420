/*
 * Joins the failures of a verification into one status. The constructor guarantees at least one
 * entry, which lets the other methods take the first without checking.
 */
#include "engine/works/DifferingFilesStatusData.h"

#include <stdexcept>
#include <utility>

namespace pmx {

std::shared_ptr<DifferingFilesStatusData> DifferingFilesStatusData::Create(
    std::vector<std::shared_ptr<const TransferStatusData>> failures) {
    return std::make_shared<DifferingFilesStatusData>(std::move(failures));
}

DifferingFilesStatusData::DifferingFilesStatusData(
    std::vector<std::shared_ptr<const TransferStatusData>> failures)
    : failures_(std::move(failures)) {
    // Tests the member, because the parameter has already been moved from.
    if (failures_.empty()) throw std::invalid_argument("DifferingFilesStatusData without a file");
}

void DifferingFilesStatusData::Describe(boost::property_tree::ptree& tree) const {
    failures_.front()->Describe(tree);
}

std::string DifferingFilesStatusData::ErrorSummary() const {
    return failures_.front()->ErrorSummary();
}

std::string DifferingFilesStatusData::Explain() const {
    std::string text = failures_.front()->Explain();
    // Starts at 1 because the first text is already in: failures "a" and "b" give "2 files differ:
    // a; b".
    for (size_t i = 1; i < failures_.size(); ++i) text += "; " + failures_[i]->Explain();
    if (failures_.size() == 1) return text;
    return std::to_string(failures_.size()) + " files differ: " + text;
}

}  // namespace pmx
