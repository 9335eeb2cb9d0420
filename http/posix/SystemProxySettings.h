#pragma once

#include <functional>
#include <optional>
#include <string>

#include "http/posix/ProxySettings.h"

namespace pmx::http::posix {

// Reads the machine's proxy settings: the environment first (http_proxy, https_proxy,
// ftp_proxy, all_proxy, no_proxy, in either case), then the desktop's settings (GSettings
// schema org.gnome.system.proxy) when no proxy variable is set. Thread-safe.
class SystemProxySettings {
public:
    // Absent when no source has any settings.
    static std::optional<ProxySettings> Read();

    // Looks a variable up by name; null when it is not set.
    using Lookup = std::function<const char*(const char*)>;
    // Absent when none of the proxy variables is set.
    static std::optional<ProxySettings> FromEnvironment(const Lookup& lookup);
    // Absent when the schema is not installed.
    static std::optional<ProxySettings> FromDesktop();
};

}  // namespace pmx::http::posix
