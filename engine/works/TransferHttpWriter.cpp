/*
 * Passes each received block to the bounded writer over the chunk's map, then adds what was
 * written to the chunk's counts.
 */
#include "engine/works/TransferHttpWriter.h"

#include <utility>

#include "engine/works/TransferSharedMapData.h"
#include "file/MemoryMappedData.h"

namespace pmx {

TransferHttpWriter::TransferHttpWriter(std::shared_ptr<TransferSharedMapData> mapData)
    : http::BoundedDataWriter(mapData->Map()), mapData_(std::move(mapData)) {}

http::Status TransferHttpWriter::Write(const unsigned char* data, unsigned long length) {
    http::Status status = http::BoundedDataWriter::Write(data, length);
    // Counts what the base reports as written, not `length`; zero changes nothing.
    mapData_->CountReceived(status.bytesWritten);
    return status;
}

}  // namespace pmx
