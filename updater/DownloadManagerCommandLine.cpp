/*
 * Collects option and value pairs once, in the constructor, and renders them in two forms from the
 * same list. Text quotes the values, while Arguments returns them raw. The package, name and
 * folder options are added unconditionally, the others only when their condition holds.
 */
#include "updater/DownloadManagerCommandLine.h"

#include "engine/model/TransferConfig.h"
#include "engine/model/TransferStatus.h"
#include "platform/Path.h"

namespace pmx::updater {
namespace {

// One single-quoted shell word: 'it'\''s' for it's.
std::string Quote(const std::string& text) {
    // A single-quoted shell word cannot contain a single quote, so each one closes the word, adds
    // an escaped quote and opens the word again.
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

DownloadManagerCommandLine::DownloadManagerCommandLine(const UpdaterParams& params,
                                                       const std::string& languageId,
                                                       const std::string& skinRunPath) {
    if (!params.manifestHost.empty()) parts_.push_back({"-host", params.manifestHost});
    if (!params.partnerId.empty()) parts_.push_back({"-id", params.partnerId});
    parts_.push_back({"-package", params.PackageId(languageId)});
    parts_.push_back({"-name", params.GameName(languageId)});
    parts_.push_back({"-folder", params.Folder(languageId)});
    // A language id alone is not enough: the parameters must list languages too.
    if (!params.languages.empty() && !languageId.empty()) {
        parts_.push_back({"-locale", languageId});
    }
    const std::string version = params.PackageVersionId();
    if (version != TransferStatus::Uninitialized) parts_.push_back({"-version", version});
    if (!skinRunPath.empty()) {
        parts_.push_back({"-skin", Path::Append(params.SkinId(languageId), skinRunPath)});
    }
    // The mask is compared with that of a default TransferConfig, so an unchanged default is not
    // passed on.
    if (params.logMask != TransferConfig().logMask) {
        parts_.push_back({"-log", std::to_string(params.logMask), false});
    }
}

std::string DownloadManagerCommandLine::Text() const {
    std::string text;
    for (const Part& part : parts_) {
        text += " " + part.option + " " + (part.quoted ? Quote(part.value) : part.value);
    }
    return text;
}

std::vector<std::string> DownloadManagerCommandLine::Arguments() const {
    std::vector<std::string> arguments;
    for (const Part& part : parts_) {
        // Option and value are separate elements and need no quoting; quotes added here would
        // become part of the value.
        arguments.push_back(part.option);
        arguments.push_back(part.value);
    }
    return arguments;
}

}  // namespace pmx::updater
