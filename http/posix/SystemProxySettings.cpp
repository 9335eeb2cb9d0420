#include "http/posix/SystemProxySettings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <sstream>

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <gio/gio.h>

namespace pmx::http::posix {

namespace {

constexpr const char* kDesktopSchema = "org.gnome.system.proxy";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The lower-case variable, else the upper-case one; empty when neither is set.
std::string Variable(const SystemProxySettings::Lookup& lookup, const std::string& lowerName) {
    std::string upperName = lowerName;
    std::transform(upperName.begin(), upperName.end(), upperName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const std::string& name : {lowerName, upperName}) {
        const char* value = lookup(name.c_str());
        if (value && *value) return value;
    }
    return {};
}

bool IsSocksScheme(const std::string& scheme) { return scheme.rfind("socks", 0) == 0; }

// A letter, then letters, digits, "+", "-" or ".". The URI parser takes whatever precedes the
// first ":" for the scheme, so "user@host://..." would otherwise name a scheme "user@host".
bool IsScheme(const std::string& text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

// A proxy variable's value ("host:port", "http://user:secret@host:port/") as a server: only
// the host (with its scheme when that is not plain http) and the port; credentials are dropped.
std::optional<ProxyServer> ParseServer(const std::string& value, int64_t defaultPort,
                                       std::string* scheme) {
    try {
        const bool hasScheme = value.find("://") != std::string::npos;
        const Poco::URI uri(hasScheme ? value : "http://" + value);
        if (uri.getHost().empty() || !IsScheme(uri.getScheme())) return std::nullopt;
        ProxyServer server;
        server.enabled = true;
        *scheme = Lower(uri.getScheme());
        server.host = *scheme == "http" ? uri.getHost() : *scheme + "://" + uri.getHost();
        server.port = uri.getPort() != 0 ? uri.getPort() : defaultPort;
        return server;
    } catch (const Poco::Exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, GObjectUnref>;

std::string GetString(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

ProxyServer DesktopServer(GSettings* parent, const char* child) {
    ProxyServer server;
    const Settings settings(g_settings_get_child(parent, child));
    if (!settings) return server;
    server.host = GetString(settings.get(), "host");
    server.port = g_settings_get_int(settings.get(), "port");
    server.enabled = !server.host.empty() && server.port > 0;
    return server;
}

}  // namespace

std::optional<ProxySettings> SystemProxySettings::Read() {
    std::optional<ProxySettings> settings =
        FromEnvironment([](const char* name) { return std::getenv(name); });
    if (settings) return settings;
    return FromDesktop();
}

std::optional<ProxySettings> SystemProxySettings::FromEnvironment(const Lookup& lookup) {
    ProxySettings settings;
    bool any = false;
    std::string scheme;
    const struct {
        const char* name;
        ProxyServer ProxySettings::*server;
        int64_t defaultPort;
    } servers[] = {{"http_proxy", &ProxySettings::http, 80},
                   {"https_proxy", &ProxySettings::https, 443},
                   {"ftp_proxy", &ProxySettings::ftp, 21}};
    for (const auto& entry : servers) {
        const std::string value = Variable(lookup, entry.name);
        if (value.empty()) continue;
        any = true;
        if (auto server = ParseServer(value, entry.defaultPort, &scheme)) {
            settings.*entry.server = *server;
        }
    }
    const std::string all = Variable(lookup, "all_proxy");
    if (!all.empty()) {
        any = true;
        if (auto server = ParseServer(all, 1080, &scheme)) {
            if (IsSocksScheme(scheme)) {
                settings.socks = *server;
            } else {
                for (const auto& entry : servers) {
                    if (!(settings.*entry.server).enabled) settings.*entry.server = *server;
                }
            }
        }
    }
    if (!any) return std::nullopt;
    settings.exceptions = SplitList(Variable(lookup, "no_proxy"));
    return settings;
}

std::optional<ProxySettings> SystemProxySettings::FromDesktop() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kDesktopSchema, TRUE);
    if (!schema) return std::nullopt;
    g_settings_schema_unref(schema);

    const Settings proxy(g_settings_new(kDesktopSchema));
    ProxySettings settings;
    const std::string mode = GetString(proxy.get(), "mode");
    if (mode == "auto") {
        settings.autoConfigUrl = GetString(proxy.get(), "autoconfig-url");
        settings.autoConfigEnabled = !settings.autoConfigUrl.empty();
        settings.autoDiscoveryEnabled = settings.autoConfigUrl.empty();
    } else if (mode == "manual") {
        settings.http = DesktopServer(proxy.get(), "http");
        settings.https = DesktopServer(proxy.get(), "https");
        settings.ftp = DesktopServer(proxy.get(), "ftp");
        settings.socks = DesktopServer(proxy.get(), "socks");
    }
    gchar** ignored = g_settings_get_strv(proxy.get(), "ignore-hosts");
    for (gchar** host = ignored; host && *host; ++host) settings.exceptions.push_back(*host);
    g_strfreev(ignored);
    return settings;
}

}  // namespace pmx::http::posix

#if defined(__SANITIZE_THREAD__)
// GLib hands memory between its own threads (the settings backend's worker) through its own
// futex-based locks, which ThreadSanitizer cannot see; what it does inside is not ours to check.
// Weak, so that a program with suppressions of its own (the GUI tests) keeps them and repeats
// these.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libdconfsettings.so\n";
}
#endif
