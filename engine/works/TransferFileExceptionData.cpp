/*
 * Turns an exception caught by a work into the status that work returns. ToWorkStatus builds the
 * data object through Create, which classifies the exception by rethrowing it, and then reads the
 * retryable flag back to pick the result. The error code, the original exception and the quoted
 * path travel together in the data attached to the status.
 */
#include "engine/works/TransferFileExceptionData.h"

#include <new>
#include <utility>

#include "engine/work/WorkStatus.h"
#include "file/BadPathException.h"
#include "file/Exception.h"
#include "file/InUseException.h"
#include "file/InaccessibleException.h"
#include "file/InsufficientSpaceException.h"
#include "file/NotFoundException.h"
#include "file/OutOfBoundsException.h"

namespace pmx {
namespace {

struct Classification {
    TransferError transferError;
    bool retryable;
};

// Rethrowing recovers the concrete type behind the pointer, so `exception` must not be null.
// Handlers are tried from top to bottom: file::Exception has to stay below the specific file
// types, or it would take those derived from it.
Classification Classify(const std::exception_ptr& exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const file::BadPathException&) {
        return {TransferError::FileAccessError, false};
    } catch (const file::NotFoundException&) {
        return {TransferError::FileAccessError, false};
    } catch (const file::InUseException&) {
        return {TransferError::FileAccessError, true};
    } catch (const file::InaccessibleException&) {
        return {TransferError::FileAccessError, true};
    } catch (const file::InsufficientSpaceException&) {
        return {TransferError::InsufficientSpace, true};
    } catch (const file::OutOfBoundsException&) {
        return {TransferError::UnknownError, false};
    } catch (const file::Exception&) {
        return {TransferError::FileError, false};
    } catch (const std::bad_alloc&) {
        return {TransferError::OutOfMemory, false};
    } catch (...) {
        return {TransferError::UnknownError, false};
    }
}

}  // namespace

std::shared_ptr<TransferFileExceptionData> TransferFileExceptionData::Create(
    std::exception_ptr exception, const std::string& path) {
    const Classification classification = Classify(exception);
    return std::make_shared<TransferFileExceptionData>(
        classification.transferError, classification.retryable, std::move(exception), path);
}

WorkStatus TransferFileExceptionData::ToWorkStatus(std::exception_ptr exception,
                                                   const std::string& path) {
    std::shared_ptr<TransferFileExceptionData> data = Create(std::move(exception), path);
    // Read before the return statement moves `data` away. A full disk, for example, is classified
    // {InsufficientSpace, true} and ends as RetryableError, while std::bad_alloc ends as
    // FatalError.
    const WorkResult result =
        data->Retryable() ? WorkResult::RetryableError : WorkResult::FatalError;
    return WorkStatus(result, std::move(data));
}

// An empty path stays empty instead of becoming a pair of quotes; a.bin becomes 'a.bin'.
TransferFileExceptionData::TransferFileExceptionData(TransferError transferError, bool retryable,
                                                     std::exception_ptr exception,
                                                     const std::string& path)
    : TransferExceptionData(transferError, std::move(exception),
                            path.empty() ? path : "'" + path + "'"),
      retryable_(retryable) {}

}  // namespace pmx
