/*
 * Wraps libcurl's global set-up and cleans up only when that set-up succeeded.
 */
#include "http/CurlInit.h"

#include <curl/curl.h>

namespace pmx::http {

CurlInit::CurlInit() : succeeded_(curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) {}

CurlInit::~CurlInit() {
    if (succeeded_) curl_global_cleanup();
}

const CurlInit Curl;

}  // namespace pmx::http
