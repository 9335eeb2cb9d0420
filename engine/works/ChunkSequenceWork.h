#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SequentialWork.h"

namespace pmx {

class TransferSharedMapData;

// The sequence of works of one chunk, built around the chunk's map data: map, bring the bytes
// in, check or download them, release. Thread-safety and ownership as SequentialWork.
class ChunkSequenceWork : public TransferWork, public SequentialWork {
public:
    using SequentialWork::Describe;

    // Starts over: drops the map and takes back whatever the chunk counted, since it will be
    // counted again.
    void Reset() override;
    // "name", the transfer id, then the chunk.
    void Describe(boost::property_tree::ptree& tree) const override;
    // Drops the chunk's map without writing it (a buffered chunk loses its bytes).
    void CloseMap();

    const std::shared_ptr<TransferSharedMapData>& MapData() const { return mapData_; }

protected:
    // Builds the first two children (map, prefetch); the kind adds the rest.
    ChunkSequenceWork(const char* name, const std::shared_ptr<TransferWorkInterface>& workInterface,
                      std::shared_ptr<TransferSharedMapData> mapData);
    void AddMapWorks();
    void AddReleaseWork();

private:
    const char* const name_;
    const std::shared_ptr<TransferSharedMapData> mapData_;
};

}  // namespace pmx
