/*
 * Forwards each public operation to the one TransferServiceImpl built in the constructor and
 * returns its answer unchanged, so the header that callers include needs none of the engine's
 * parts. Nothing is locked, checked or stored here. The two shorter overloads fill the argument
 * they leave out with TransferStatus::Uninitialized, which then travels through the impl like a
 * value the caller had passed.
 */
#include "engine/service/TransferService.h"

#include "engine/service/TransferServiceImpl.h"

namespace pmx {

TransferService::TransferService(const TransferConfig& config, const TransferRootBuilders& roots)
    : impl_(std::make_unique<TransferServiceImpl>(config, roots)) {}

// Defined here, where TransferServiceImpl is a complete type: unique_ptr needs that to delete it,
// and the header only declares the class. Deleting the impl runs the whole shutdown, so the
// destructor returns only after that.
TransferService::~TransferService() = default;

TransferStatus TransferService::InitializeTransfer(const std::string& partnerId,
                                                   const std::string& packageId,
                                                   const std::string& versionId) {
    return impl_->InitializeTransfer(partnerId, packageId, versionId);
}

TransferStatus TransferService::InitializeTransfer(const std::string& partnerId,
                                                   const std::string& packageId) {
    // The marker goes into the new transfer's parameters as its version id; no version is looked
    // up at this point.
    return impl_->InitializeTransfer(partnerId, packageId, TransferStatus::Uninitialized);
}

bool TransferService::CanTransferTo(const std::string& transferId, const std::string& path) const {
    return impl_->CanTransferTo(transferId, path);
}

std::string TransferService::GetNodeStatistics(const std::string& transferId) const {
    return impl_->GetNodeStatistics(transferId);
}

void TransferService::LogHostError(const std::string& operation, const std::string& message) {
    impl_->LogHostError(operation, message);
}

bool TransferService::CopyFromSource(const std::string& transferId, const std::string& sourcePath,
                                     const std::string& destPath) const {
    return impl_->CopyFromSource(transferId, sourcePath, destPath);
}

TransferStatus TransferService::StartTransfer(const std::string& transferId,
                                              const std::string& destPath) {
    return impl_->StartTransfer(transferId, destPath);
}

TransferStatus TransferService::StartTransfer(const std::string& transferId) {
    // The marker reaches Transfer::Start as the destination path, so passing the same value to the
    // other overload has the same effect.
    return impl_->StartTransfer(transferId, TransferStatus::Uninitialized);
}

TransferStatus TransferService::GetTransferStatus(const std::string& transferId) const {
    return impl_->GetTransferStatus(transferId);
}

TransferStatus TransferService::PauseTransfer(const std::string& transferId) {
    return impl_->PauseTransfer(transferId);
}

TransferStatus TransferService::ResumeTransfer(const std::string& transferId) {
    return impl_->ResumeTransfer(transferId);
}

TransferStatus TransferService::RetryTransfer(const std::string& transferId) {
    return impl_->RetryTransfer(transferId);
}

TransferStatus TransferService::SuspendTransfer(const std::string& transferId) {
    return impl_->SuspendTransfer(transferId);
}

TransferStatus TransferService::RestoreTransfer(const std::string& transferId) {
    return impl_->RestoreTransfer(transferId);
}

TransferStatus TransferService::CancelTransfer(const std::string& transferId, bool deleteFiles) {
    return impl_->CancelTransfer(transferId, deleteFiles);
}

}  // namespace pmx
