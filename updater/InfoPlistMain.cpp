// pmx-info-plist: sets the keys of a bundle's Info.plist, for the build that assembles the
// updater's bundle and for anyone who changes its settings afterwards.
//
//   pmx-info-plist FILE [KEY=VALUE | --array KEY=V1,V2,... | --remove KEY]...
//
// A KEY=VALUE sets a string (the key ends at the first "=", so values may hold "=" and ";").
// The file is created when missing; other keys are kept.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <boost/algorithm/string/split.hpp>

#include "updater/InfoPlistEditor.h"

namespace {

constexpr int kUsageError = 2;
constexpr char kUsage[] =
    "usage: pmx-info-plist FILE [KEY=VALUE | --array KEY=V1,V2,... | --remove KEY]...";

int Usage(const std::string& why) {
    std::cerr << "pmx-info-plist: " << why << "\n" << kUsage << std::endl;
    return kUsageError;
}

int Help() {
    std::cout << kUsage << "\n"
              << "Set keys of the property list FILE (created when missing; other keys are kept):\n"
                 "  KEY=VALUE          the string VALUE (the key ends at the first '=')\n"
                 "  --array KEY=V1,... an array of strings (empty after '=': an empty array)\n"
                 "  --remove KEY       drop the key\n"
                 "  -h, --help         display this help and exit\n"
                 "Exit status: 0 on success, 1 if the file cannot be read or written, 2 on a\n"
                 "usage error.\n";
    return 0;
}

// Splits "KEY=VALUE" at its first "="; false when there is no key.
bool SplitSetting(const std::string& setting, std::string& key, std::string& value) {
    const auto equals = setting.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    key = setting.substr(0, equals);
    value = setting.substr(equals + 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no file given");
    // A file named like an option must be written ./--help.
    if (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") return Help();
    try {
        pmx::updater::InfoPlistEditor editor(argv[1]);
        for (int i = 2; i < argc; ++i) {
            const std::string argument = argv[i];
            std::string key;
            std::string value;
            if (argument == "--remove" || argument == "--array") {
                if (++i == argc) return Usage(argument + " needs a value");
                if (argument == "--remove") {
                    editor.Remove(argv[i]);
                    continue;
                }
                if (!SplitSetting(argv[i], key, value))
                    return Usage(std::string("not KEY=V1,V2: ") + argv[i]);
                std::vector<std::string> values;
                if (!value.empty()) {
                    boost::algorithm::split(values, value, [](char c) { return c == ','; });
                }
                editor.SetStrings(key, values);
            } else if (SplitSetting(argument, key, value)) {
                editor.SetString(key, value);
            } else {
                return Usage("not KEY=VALUE: " + argument);
            }
        }
        editor.Save();
    } catch (const std::exception& e) {
        std::cerr << "pmx-info-plist: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
