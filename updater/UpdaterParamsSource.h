#pragma once

#include <string>

#include "updater/Bundle.h"
#include "updater/UpdaterParams.h"

class wxCmdLineParser;

namespace pmx {

class ScopedPlistDictionary;

namespace updater {

// Fills UpdaterParams from the information dictionary of the updater's own bundle, whose keys
// carry the prefix "com.corvanetech.pmx.". Used once on the GUI thread at start-up; not
// thread-safe.
class UpdaterParamsSource {
public:
    static constexpr char kKeyPrefix[] = "com.corvanetech.pmx.";
    static constexpr int kMaxParameters = 100;

    // `bundleFileName` is the product bundle the download manager unpacks to ("Meridot
    // Update.app"), `productFolder` its folder below the user's application data. `bundle` is
    // where the settings come from: the running program's own bundle unless a test says
    // otherwise.
    UpdaterParamsSource(std::string bundleFileName, std::string productFolder,
                        Bundle bundle = Bundle::Running());

    // Declares a command line that any launcher's arguments parse against: the options
    // "packageVersion", "skinVersion" and "log", the single letters "a" to "z" (each takes the
    // rest of its word or the next word as its value, so "-psn_0_1234" parses), and up to
    // kMaxParameters bare words. No help switch. Every value is accepted and none is used.
    static void InitializeCommandLine(wxCmdLineParser& parser);
    // After a successful parse: reads the bundle's settings (SetParamsFromPropertyList).
    void Parse(const wxCmdLineParser& parser);

    // Reads the bundle's settings. A missing bundle, Info.plist or key is no error: the fields
    // concerned keep their defaults.
    void SetParamsFromPropertyList();

    // target := the UTF-8 string value of `key`; unchanged when the key is missing, not a
    // string or not valid UTF-8.
    static void CopyProperty(const ScopedPlistDictionary& dictionary, const std::string& key,
                             std::string& target);

    UpdaterParams GetParams() const { return params_; }

private:
    const std::string bundleFileName_;
    const Bundle bundle_;
    UpdaterParams params_;
};

}  // namespace updater
}  // namespace pmx
