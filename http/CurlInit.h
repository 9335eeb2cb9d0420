#pragma once

namespace pmx::http {

// Process-wide libcurl set-up: global initialisation at construction, clean-up at destruction.
// The one instance, Curl, is constructed before main (so before any thread exists).
class CurlInit {
public:
    CurlInit();
    ~CurlInit();

    bool Succeeded() const { return succeeded_; }

    CurlInit(const CurlInit&) = delete;
    CurlInit& operator=(const CurlInit&) = delete;

private:
    bool succeeded_;
};

extern const CurlInit Curl;

}  // namespace pmx::http
