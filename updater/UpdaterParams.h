#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/TransferConfig.h"
#include "engine/trust/TrustedKeys.h"

namespace pmx {
namespace updater {

// The updater's settings, read once from its bundle at start-up (UpdaterParamsSource) and
// copied into the driver. A plain copyable record; every string is UTF-8.
//
// Several fields are "localisable lists": "key=value" pairs separated by ";" whose keys are
// language ids ("en=Update;de=Aktualisierung"). A text without "=" is one plain value. When
// `languages` is empty, localisation is off and every field is used verbatim.
struct UpdaterParams {
    using List = std::vector<std::pair<std::string, std::string>>;
    // The bundle key of signerPublicKey, as messages name it.
    static constexpr char kSignerPublicKeySetting[] = "com.corvanetech.pmx.SignerPublicKey";

    explicit UpdaterParams(std::string productFolder);

    // Splits at ";" (empty segments dropped, nothing trimmed) and each segment at its first
    // "="; segments without "=" are ignored. Later "=" belong to the value.
    static List ParseList(const std::string& text);

    // The entry of `field` for `languageId`; else, for another language than initialLanguage,
    // the initialLanguage's entry; else empty. A field that is not a list, or any field while
    // `languages` is empty, is returned verbatim.
    std::string GetValue(const std::string& languageId, const std::string& field) const;
    std::string GameName(const std::string& languageId) const { return GetValue(languageId, name); }
    std::string Folder(const std::string& languageId) const { return GetValue(languageId, folder); }
    std::string SkinId(const std::string& languageId) const { return GetValue(languageId, skinId); }
    std::string PackageId(const std::string& languageId) const {
        return GetValue(languageId, packageId);
    }
    // downloadManagerResourcesPath joined with SkinId(languageId).
    std::string SkinPath(const std::string& languageId) const;
    // packageTag while no version id is set and a tag is; else packageVersionId.
    std::string PackageVersionId() const;
    // The keys of signerPublicKey. A malformed one throws TrustException naming the setting.
    TrustedKeys SignerKeys() const;
    // The engine defaults with the bundle's endpoints, this log mask, twice the worker threads,
    // a one-second status window, the transfers and logs folders below productFolder, and the
    // signer keys as the trusted release keys, so that every package needs a signed release.
    // Throws as SignerKeys.
    TransferConfig ToTransferConfig() const;

    std::string resourcesPath;
    std::string manifestHost;
    std::string corvanePartnerId;
    std::string partnerId;
    std::string productFolder;
    std::string downloadManagerId;
    std::string productPath;
    std::string downloadManagerResourcesPath;
    std::string name;
    std::string folder;
    std::string skinId;
    std::string skinVersionId;
    std::string packageId;
    std::string packageVersionId;
    std::string packageTag;
    std::string initialLanguage;
    int32_t logMask = -9;
    List languages;
    // The maker's other endpoints; empty keeps the engine's default.
    std::string geolocationUrl;
    std::string transferAnalyticsUrl;
    std::string eventAnalyticsUrl;
    // "http" or "https" for the manifest host, and the PEM file of the certificate authorities
    // https servers must chain to; empty keeps the engine's default (http, the system's store).
    std::string manifestScheme;
    std::string caFile;
    // The edition's signer keys (SignerKey text forms, separated by whitespace or commas; more
    // than one while a publisher rotates): they sign the product bundle and both packages'
    // release documents. The product application is never launched while it is missing or
    // malformed.
    std::string signerPublicKey;
};

}  // namespace updater
}  // namespace pmx
