#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pmx::updater {

// A bundle's CFBundleVersion read as dotted whole numbers ("1.10" is newer than "1.9"; a missing
// component counts as 0, so "2" equals "2.0"). A plain value.
class BundleVersion {
public:
    // Nothing unless `text` is whole numbers of digits joined by single dots ("1.2", "7"); any
    // other text ("1.2b", "", " 1") is no version this can order.
    static std::optional<BundleVersion> Parse(const std::string& text);

    // Negative, zero or positive as this is older, the same or newer than `other`.
    int Compare(const BundleVersion& other) const;
    const std::string& Text() const { return text_; }

private:
    BundleVersion(std::string text, std::vector<std::string> components);

    std::string text_;
    // Each component's digits without leading zeros ("" for 0): numbers of any length compare
    // by length, then by digits.
    std::vector<std::string> components_;
};

}  // namespace pmx::updater
