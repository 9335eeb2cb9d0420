/*
 * Parses dotted version texts into digit strings and orders them component by component. Parse
 * strips leading zeros, and CompareNumbers depends on that. No component is converted to an
 * integer, so long ones cannot overflow.
 */
#include "updater/BundleVersion.h"

#include <algorithm>
#include <utility>

namespace pmx::updater {
namespace {

bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

int CompareNumbers(const std::string& left, const std::string& right) {
    // Without leading zeros the longer number is the larger, so "10" beats "9"; digit order
    // decides only between equal lengths.
    if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
    return left.compare(right) < 0 ? -1 : (left == right ? 0 : 1);
}

}  // namespace

BundleVersion::BundleVersion(std::string text, std::vector<std::string> components)
    : text_(std::move(text)), components_(std::move(components)) {}

std::optional<BundleVersion> BundleVersion::Parse(const std::string& text) {
    std::vector<std::string> components;
    std::string::size_type begin = 0;
    while (true) {
        const auto dot = text.find('.', begin);
        const std::string part = text.substr(begin, dot - begin);
        // An empty part fails here too, which rejects "1..2", ".1" and "1.".
        if (!IsDigits(part)) return std::nullopt;
        // "007" becomes "7". For "00" the search finds nothing, and the minimum turns that into
        // the text's length, leaving "".
        components.push_back(part.substr(std::min(part.find_first_not_of('0'), part.size())));
        if (dot == std::string::npos) break;
        begin = dot + 1;
    }
    return BundleVersion(text, std::move(components));
}

int BundleVersion::Compare(const BundleVersion& other) const {
    const std::size_t count = std::max(components_.size(), other.components_.size());
    for (std::size_t i = 0; i < count; ++i) {
        // A missing component reads as "", the stored form of 0.
        const std::string mine = i < components_.size() ? components_[i] : "";
        const std::string theirs = i < other.components_.size() ? other.components_[i] : "";
        if (const int order = CompareNumbers(mine, theirs)) return order;
    }
    return 0;
}

}  // namespace pmx::updater
