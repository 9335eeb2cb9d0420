/*
 * Reads a textual fault spec into percentages and a byte rate, then picks at most one fault per
 * answer from them. Apply writes the fields and checks their sum, and Draw relies on that check
 * when it lays the four percentages end to end on a 0 to 100 scale. The only state a draw changes
 * is the caller's generator, so the order of calls decides which answer gets which fault.
 */
#include "tools/cdn/NodeFaults.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "engine/manifest/ManifestFields.h"

namespace pmx::tools {
namespace {

bool ParsePercent(const std::string& text, double& percent) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The end test refuses trailing text such as "5x". The range test is written as a negation so
    // that NaN, which strtod accepts and which fails every comparison, is refused too.
    if (errno != 0 || end != text.c_str() + text.size() || !(value >= 0 && value <= 100)) {
        return false;
    }
    percent = value;
    return true;
}

}  // namespace

std::string NodeFaults::Apply(const std::string& spec) {
    std::istringstream items(spec);
    std::string item;
    while (std::getline(items, item, ',')) {
        const auto equals = item.find('=');
        const std::string name = item.substr(0, equals);
        // An item without "=" gets an empty value, so "reset" alone ends as an invalid percentage.
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        double* percent = name == "reset"     ? &resetPercent
                          : name == "503"     ? &unavailablePercent
                          : name == "corrupt" ? &corruptPercent
                          : name == "stall"   ? &stallPercent
                                              : nullptr;
        if (percent != nullptr) {
            if (!ParsePercent(value, *percent)) return "invalid percentage in '" + item + "'";
        } else if (name == "throttle") {
            const auto rate = ManifestFields::ParseUnsigned(value);
            if (!rate) return "invalid rate in '" + item + "'";
            throttleBytesPerSecond = *rate;
        } else {
            return "unknown fault '" + name + "' (reset, 503, corrupt, stall, throttle)";
        }
    }
    // The sum is checked after the last item because single steps may pass 100: with reset at 60,
    // "stall=50,reset=10" goes through 110 and ends at 60.
    if (resetPercent + unavailablePercent + corruptPercent + stallPercent > 100) {
        return "fault percentages add up to more than 100 in '" + spec + "'";
    }
    return {};
}

NodeFaults::Fault NodeFaults::Draw(std::mt19937_64& random) const {
    // With no fault configured, no number is taken from the generator.
    if (resetPercent + unavailablePercent + corruptPercent + stallPercent <= 0) return Fault::None;
    double roll = std::uniform_real_distribution<double>(0, 100)(random);
    for (const auto& [percent, fault] :
         {std::pair{resetPercent, Fault::Reset}, std::pair{unavailablePercent, Fault::Unavailable},
          std::pair{corruptPercent, Fault::Corrupt}, std::pair{stallPercent, Fault::Stall}}) {
        // Each miss shifts the roll to the start of the next share. With reset=10 and 503=10, a
        // roll of 15 misses reset, becomes 5 and gives Unavailable; 25 passes both and, with the
        // others at 0, gives None.
        if (roll < percent) return fault;
        roll -= percent;
    }
    return Fault::None;
}

bool NodeFaults::Any() const {
    return resetPercent + unavailablePercent + corruptPercent + stallPercent > 0 ||
           throttleBytesPerSecond != 0;
}

const char* FaultName(NodeFaults::Fault fault) {
    switch (fault) {
        case NodeFaults::Fault::Reset:
            return "reset";
        case NodeFaults::Fault::Unavailable:
            return "503";
        case NodeFaults::Fault::Corrupt:
            return "corrupt";
        case NodeFaults::Fault::Stall:
            return "stall";
        case NodeFaults::Fault::None:
            break;
    }
    return "none";
}

}  // namespace pmx::tools
