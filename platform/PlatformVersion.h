#pragma once

#include <iosfwd>
#include <string>

namespace pmx {

// "OS X " followed by the system's version number ("OS X 12" on Debian 12), or
// "OS X Unknown". The text keeps that form because analytics and logs consumers expect it.
std::string GetPlatformVersion();

// The VERSION_ID of an os-release file, unquoted; empty when it has none.
std::string ParseOsReleaseVersion(std::istream& osRelease);

// Computed once before main and only read afterwards.
extern const std::string GlobalCachedPlatformVersion;

}  // namespace pmx
