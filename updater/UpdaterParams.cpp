/*
 * Turns the settings' semicolon lists into one value per language and builds the transfer engine's
 * configuration from the rest. Language lookups go through GetValue, which parses the field afresh
 * on each call, so `languages` must be filled before they can localise anything. ToTransferConfig
 * starts from the engine's defaults and takes the signer keys first, so a malformed key throws
 * before any other setting is applied.
 */
#include "updater/UpdaterParams.h"

#include "engine/model/TransferStatus.h"
#include "engine/trust/TrustException.h"
#include "platform/Path.h"

namespace pmx {
namespace updater {
namespace {

// An empty setting leaves `target` alone, so the engine's default survives a key that the bundle
// does not carry.
void Override(std::string& target, const std::string& value) {
    if (!value.empty()) target = value;
}

}  // namespace

UpdaterParams::UpdaterParams(std::string productFolder)
    : productFolder(std::move(productFolder)),
      skinVersionId(TransferStatus::Uninitialized),
      packageVersionId(TransferStatus::Uninitialized) {}

UpdaterParams::List UpdaterParams::ParseList(const std::string& text) {
    List list;
    std::string::size_type start = 0;
    // For "en=A;de=B" (9 characters) the segments start at 0 and 5; `start` then becomes 10 and
    // ends the loop.
    while (start <= text.size()) {
        auto end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string segment = text.substr(start, end - start);
        const auto equals = segment.find('=');
        if (equals != std::string::npos) {
            list.emplace_back(segment.substr(0, equals), segment.substr(equals + 1));
        }
        start = end + 1;
    }
    return list;
}

std::string UpdaterParams::GetValue(const std::string& languageId, const std::string& field) const {
    if (languages.empty()) return field;
    const List values = ParseList(field);
    if (values.empty()) return field;
    for (const auto& [language, value] : values) {
        if (language == languageId) return value;
    }
    // Stopping here bounds the recursion below to one further call: the initial language has no
    // other fallback.
    if (languageId == initialLanguage) return {};
    return GetValue(initialLanguage, field);
}

std::string UpdaterParams::SkinPath(const std::string& languageId) const {
    return Path::Join(downloadManagerResourcesPath, SkinId(languageId));
}

std::string UpdaterParams::PackageVersionId() const {
    if (!packageTag.empty() && packageVersionId == TransferStatus::Uninitialized) {
        return packageTag;
    }
    return packageVersionId;
}

TrustedKeys UpdaterParams::SignerKeys() const {
    try {
        return TrustedKeys::Parse(signerPublicKey);
    } catch (const TrustException& e) {
        // The setting's name goes in front because the parser is handed only the text and cannot
        // say where it came from.
        throw TrustException("the setting " + std::string(kSignerPublicKeySetting) +
                             " is malformed: " + e.what());
    }
}

TransferConfig UpdaterParams::ToTransferConfig() const {
    TransferConfig config;
    config.trustedKeys = SignerKeys().Texts();
    Override(config.manifestHost, manifestHost);
    Override(config.geolocationUrl, geolocationUrl);
    Override(config.transferAnalyticsUrl, transferAnalyticsUrl);
    Override(config.eventAnalyticsUrl, eventAnalyticsUrl);
    Override(config.manifestScheme, manifestScheme);
    Override(config.caFile, caFile);
    config.logMask = logMask;
    config.workerThreads *= 2;
    config.statusWindow = 1;
    config.transfersFolder = Path::Append(productFolder, "transfers");
    config.logsFolder = Path::Append(productFolder, "logs");
    return config;
}

}  // namespace updater
}  // namespace pmx
