#include "engine/works/ChunkRequestParams.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include "engine/manifest/NodeListManifest.h"
#include "engine/works/TransferSharedFileData.h"
#include "engine/works/TransferSharedMapData.h"
#include "platform/Path.h"

namespace pmx {

namespace {

// A DNS name, ":" and a port: anything longer is no host.
constexpr std::size_t kMaxHostLength = 253 + 6;

// Encoded in the path although a path may carry some of them: the node servers expect it so.
constexpr char kReserved[] = "!*'();:@&=+$,?#[]%";

// A host name, an IPv4 or bracketed IPv6 literal, and a port: anything else (a "/", "?", "@",
// a space) would change where the request goes or what it asks for.
bool IsHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~' || c == ':' || c == '[' || c == ']';
}

}  // namespace

ChunkRequestParams::ChunkRequestParams(std::shared_ptr<const NodeListManifest> nodes,
                                       const TransferParams& params,
                                       std::shared_ptr<TransferSharedMapData> mapData)
    : nodes_(std::move(nodes)), params_(params), mapData_(std::move(mapData)) {
    if (nodes_) candidates = nodes_->Nodes();
    if (mapData_) {
        firstByte = mapData_->LowerBound();
        lastByte = mapData_->UpperBound();
    }
}

void ChunkRequestParams::CycleCurrentNode() {
    candidates.erase(std::remove(candidates.begin(), candidates.end(), node), candidates.end());
    if (candidates.empty() && nodes_) candidates = nodes_->Nodes();
}

http::Params ChunkRequestParams::ToHttpParams(http::WriteCallback& writer) const {
    http::Params params(ToUrl(), writer);
    params.rangeBegin = mapData_->LowerBound();
    params.rangeEnd = static_cast<int64_t>(mapData_->UpperBound());
    params.connectTimeout = connectTimeout;
    params.timeout = timeout;
    params.lowSpeedLimit = lowSpeedLimit;
    params.lowSpeedTime = lowSpeedTime;
    return params;
}

std::string ChunkRequestParams::ToUrl() const {
    if (!node || !mapData_) {
        throw std::invalid_argument("ChunkRequestParams::ToUrl needs a node and a chunk");
    }
    const std::string& host = node->Host();
    if (host.empty() || host.size() > kMaxHostLength ||
        !std::all_of(host.begin(), host.end(), IsHostCharacter)) {
        throw std::invalid_argument("ChunkRequestParams::ToUrl: unusable node host");
    }
    const std::string path = node->Path() + params_.partnerId + "/" + params_.packageId + "/" +
                             params_.versionId + "/" +
                             Path::MakeRelative(mapData_->FileData()->filePath);
    std::string encoded;
    Poco::URI::encode(path, kReserved, encoded);
    try {
        Poco::URI uri;
        uri.setScheme(node->Scheme());
        uri.setAuthority(host);
        uri.setPath("/");
        // The node path starts with "/", which the URI already ends with.
        const std::size_t skip = !encoded.empty() && encoded.front() == '/' ? 1 : 0;
        return uri.toString() + encoded.substr(skip);
    } catch (const Poco::Exception& e) {
        throw std::invalid_argument("ChunkRequestParams::ToUrl: " + e.displayText());
    }
}

}  // namespace pmx
