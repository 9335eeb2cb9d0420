#pragma once

#include <memory>

#include "http/BoundedDataWriter.h"

namespace pmx {

class TransferSharedMapData;

// The body sink of a chunk request: writes into the chunk's map at its position (bytes beyond
// the chunk end the request as DataMismatch, with nothing written) and counts every accepted
// byte as the chunk's progress and transferred bytes, so the transfer's status moves while the
// chunk arrives. Runs once per received block: no allocation, copy or system call of its own.
//
// Thread-safety: none; the request calls it on the thread that runs it.
class TransferHttpWriter : public http::BoundedDataWriter {
public:
    // The map data must hold a map.
    explicit TransferHttpWriter(std::shared_ptr<TransferSharedMapData> mapData);

    http::Status Write(const unsigned char* data, unsigned long length) override;

private:
    const std::shared_ptr<TransferSharedMapData> mapData_;
};

}  // namespace pmx
