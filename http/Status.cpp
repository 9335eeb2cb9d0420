/*
 * Picks the phrase for a failure from the most specific source available, falling back to a text
 * for the state.
 */
#include "http/Status.h"

namespace pmx::http {

std::string Status::Reason() const {
    if (state == State::Success) return std::string();
    // Without a response code, an HTTP error is described by the texts below.
    if ((state == State::HttpClientError || state == State::HttpServerError) && responseCode != 0) {
        return "HTTP " + std::to_string(responseCode);
    }
    if (!errorDetails.empty()) return errorDetails;
    if (!errorSummary.empty()) return errorSummary;
    switch (state) {
        case State::Aborted:
            return "stopped";
        case State::NotStarted:
        case State::Running:
            return "no answer yet";
        default:
            return "failed (state " + std::to_string(static_cast<unsigned>(state)) + ")";
    }
}

}  // namespace pmx::http
