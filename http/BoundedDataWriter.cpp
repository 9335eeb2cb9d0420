/*
 * Hands each block of a body to the shared byte window and turns a full write, a short one or an
 * exception into a Status.
 */
#include "http/BoundedDataWriter.h"

#include <exception>
#include <new>

#include "file/BoundedData.h"
#include "file/OutOfBoundsException.h"
#include "platform/Exception.h"

namespace pmx::http {

namespace {

// Counts no bytes as written, even if the window took some before it threw.
Status Failure(State state, const std::string& summary) {
    Status status(state, 0);
    status.errorSummary = summary;
    return status;
}

}  // namespace

BoundedDataWriter::BoundedDataWriter(std::shared_ptr<file::BoundedData> data)
    : data_(std::move(data)) {}

Status BoundedDataWriter::Write(const unsigned char* data, unsigned long length) {
    // An empty block succeeds without touching the window.
    if (length == 0) return Status(State::Success, 0);
    try {
        const std::size_t written = data_->Write(data, length);
        if (written == length) return Status(State::Success, length);
        // A short write keeps its real count: 300 of 512 bytes gives WriteFailed with 300.
        Status status(State::WriteFailed, written);
        status.errorSummary =
            "short write: " + std::to_string(written) + " of " + std::to_string(length) + " bytes";
        return status;
    } catch (const file::OutOfBoundsException& e) {
        return Failure(State::DataMismatch, "data outside the window: " + Exception::ToString(e));
    } catch (const std::bad_alloc& e) {
        // This handler must stay ahead of the std::exception one, which would report WriteFailed.
        return Failure(State::OutOfMemory, Exception::ToString(e));
    } catch (const std::exception& e) {
        return Failure(State::WriteFailed, Exception::ToString(e));
    } catch (...) {
        return Failure(State::WriteFailed, "unknown exception");
    }
}

}  // namespace pmx::http
