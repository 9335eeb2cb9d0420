/*
 * Reads the updater's settings from its bundle's property list and declares a command line loose
 * enough for any launcher. InitializeCommandLine has to run before the parser parses; Parse then
 * ignores the parsed values and only triggers the reading. GetParams hands out a copy, so one
 * taken before the reading holds little more than the product folder.
 */
#include "updater/UpdaterParamsSource.h"

#include <utility>

#include <wx/cmdline.h>

#include "platform/Path.h"
#include "platform/ScopedPlistDictionary.h"
#include "platform/StandardFolders.h"

namespace pmx {
namespace updater {

UpdaterParamsSource::UpdaterParamsSource(std::string bundleFileName, std::string productFolder,
                                         Bundle bundle)
    : bundleFileName_(std::move(bundleFileName)),
      bundle_(std::move(bundle)),
      params_(std::move(productFolder)) {}

void UpdaterParamsSource::CopyProperty(const ScopedPlistDictionary& dictionary,
                                       const std::string& key, std::string& target) {
    // The current value is passed as the fallback, which is what keeps it when the key cannot be
    // read.
    target = dictionary.GetString(kKeyPrefix + key, target);
}

void UpdaterParamsSource::SetParamsFromPropertyList() {
    const ScopedPlistDictionary info = bundle_.InfoDictionary();
    // Returning here leaves the paths derived below empty too, not only the keyed settings.
    if (!info) return;

    UpdaterParams& p = params_;
    // Each row pairs a key, without its prefix, with the field it fills. The product folder has no
    // row because the constructor sets it.
    const std::pair<const char*, std::string*> keys[] = {
        {"ManifestHost", &p.manifestHost},
        {"CorvanePartnerId", &p.corvanePartnerId},
        {"PartnerId", &p.partnerId},
        {"Name", &p.name},
        {"Folder", &p.folder},
        {"DownloadManagerId", &p.downloadManagerId},
        {"SkinId", &p.skinId},
        {"PackageId", &p.packageId},
        {"PackageTag", &p.packageTag},
        {"InitialLanguage", &p.initialLanguage},
        {"GeolocationUrl", &p.geolocationUrl},
        {"TransferAnalyticsUrl", &p.transferAnalyticsUrl},
        {"EventAnalyticsUrl", &p.eventAnalyticsUrl},
        {"SignerPublicKey", &p.signerPublicKey},
        {"ManifestScheme", &p.manifestScheme},
        {"CaFile", &p.caFile},
    };
    for (const auto& [key, target] : keys) CopyProperty(info, key, *target);

    p.resourcesPath = bundle_.ResourcesPath();
    // Has to be set before the resources path, which is built on top of it.
    p.productPath =
        Path::Join(StandardFolders::ApplicationData(ResourceDomain::User), p.productFolder);
    p.downloadManagerResourcesPath =
        Path::Join(Path::Join(p.productPath, bundleFileName_), "Contents/Resources");

    // A missing key leaves this text empty; ParseList then gives an empty list, which turns
    // localisation off.
    std::string languages;
    CopyProperty(info, "Languages", languages);
    p.languages = UpdaterParams::ParseList(languages);
}

void UpdaterParamsSource::InitializeCommandLine(wxCmdLineParser& parser) {
    for (const char* name : {"packageVersion", "skinVersion", "log"}) {
        parser.AddOption(name, wxEmptyString, wxEmptyString, wxCMD_LINE_VAL_STRING);
    }
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        parser.AddOption(wxString(letter), wxEmptyString, wxEmptyString, wxCMD_LINE_VAL_STRING);
    }
    // Each word is optional, so 0 to 100 of them parse, while a 101st makes the parse fail.
    for (int i = 0; i < kMaxParameters; ++i) {
        parser.AddParam(wxEmptyString, wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
    }
}

void UpdaterParamsSource::Parse(const wxCmdLineParser&) { SetParamsFromPropertyList(); }

}  // namespace updater
}  // namespace pmx
