#include "http/posix/ProxyImpl.h"

#include "http/posix/AutomaticProxy.h"
#include "http/posix/ProxyParser.h"
#include "http/posix/SystemProxySettings.h"

namespace pmx::http::posix {

namespace {

std::shared_ptr<AutomaticProxy> PacSource(const std::optional<ProxySettings>& settings,
                                          int32_t timeoutMs) {
    if (!settings) return nullptr;
    if (settings->autoConfigEnabled) {
        return AutomaticProxy::FromUrl(settings->autoConfigUrl, timeoutMs);
    }
    if (settings->autoDiscoveryEnabled)
        return AutomaticProxy::FromUrl(settings->wpadUrl, timeoutMs);
    return nullptr;
}

}  // namespace

ProxyImpl::ProxyImpl(int32_t timeoutMs) : ProxyImpl(SystemProxySettings::Read(), timeoutMs) {}

ProxyImpl::ProxyImpl(std::optional<ProxySettings> settings, int32_t timeoutMs)
    : timeoutMs_(timeoutMs),
      settings_(std::move(settings)),
      config_(ProxyParser::GetProxyConfig(settings_)),
      automatic_(PacSource(settings_, timeoutMs_)) {}

ProxyImpl::~ProxyImpl() = default;

std::string ProxyImpl::GetProxyForUrl(const std::string& url) {
    if (!settings_) return {};
    const std::optional<ProxyEntry> entry =
        ProxyParser::RetainFirstProxy(ProxyParser::GetProxiesForUrl(url, *settings_));
    switch (ProxyParser::GetProxyType(entry)) {
        case ProxyType::AutoConfigurationUrl:
            return automatic_ ? automatic_->GetProxyForUrl(url) : std::string();
        case ProxyType::AutoConfigurationScript:
            return AutomaticProxy::FromScript(entry->pacScript, timeoutMs_)->GetProxyForUrl(url);
        default:
            return ProxyParser::GetProxyUrl(entry);
    }
}

}  // namespace pmx::http::posix
