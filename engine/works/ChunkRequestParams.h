#pragma once

#include <memory>
#include <string>

#include "engine/model/TransferParams.h"
#include "engine/optimizer/OptimizedRequestParams.h"
#include "http/Params.h"

namespace pmx {

namespace http {
class WriteCallback;
}  // namespace http
class NodeListManifest;
class TransferSharedMapData;

// Everything one chunk request needs: what the optimizer reads and writes (the candidates, the
// chunk's range, the chosen node, its flags and limits), plus the node list, the transfer's ids
// and the chunk, from which the request's URL and HTTP parameters are built. One lives as long
// as its chunk work, so the candidates carry over from attempt to attempt.
//
// Thread-safety: a plain value; the chunk work uses it on one thread at a time.
class ChunkRequestParams : public OptimizedRequestParams {
public:
    // Every node of the list is a candidate; the range is the chunk's.
    ChunkRequestParams(std::shared_ptr<const NodeListManifest> nodes, const TransferParams& params,
                       std::shared_ptr<TransferSharedMapData> mapData);

    // Removes the current node from the candidates, refilling them with the whole list once none
    // is left, so that no node is asked twice before every other has been.
    void CycleCurrentNode();
    // The request for exactly the chunk's bytes from the current node, with its limits.
    // Throws as ToUrl.
    http::Params ToHttpParams(http::WriteCallback& writer) const;
    // The node's scheme + "://" + host + the node's path + partner/package/version/file path,
    // percent-encoded,
    // "/" kept. std::invalid_argument without a node or a chunk, or for a host that a URL
    // cannot carry (empty, longer than a DNS name and a port, or with characters outside a host
    // name, an IP literal and a port).
    std::string ToUrl() const;

    const std::shared_ptr<const NodeListManifest>& Nodes() const { return nodes_; }
    const std::shared_ptr<TransferSharedMapData>& MapData() const { return mapData_; }

private:
    const std::shared_ptr<const NodeListManifest> nodes_;
    const TransferParams params_;
    const std::shared_ptr<TransferSharedMapData> mapData_;
};

}  // namespace pmx
