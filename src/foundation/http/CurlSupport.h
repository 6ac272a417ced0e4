#pragma once
// What the two HTTP clients share on top of libcurl. Only their .cpp files
// include this; nothing above foundation sees curl.
#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

namespace curlsupport {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// The library's one-time set-up; every handle is made after it.
void GlobalInit();

// A new transfer handle; null when out of memory.
EasyHandle NewEasyHandle();

// A byte below 0x20 or 0x7F in a URL could add lines to the request header.
bool HasControlByte(std::string_view text);

// Options every transfer of the program carries: the allowed protocols (also
// for redirects, which are followed), no signals (transfers run on worker
// threads), our agent name, and errorBuffer (CURL_ERROR_SIZE bytes) for the
// detailed failure text. Proxies come from the usual environment variables,
// libcurl's default.
void SetCommonOptions(CURL* handle, const char* protocols, char* errorBuffer);

// Text for a failed transfer: the detailed one when libcurl left it, else the
// generic text of code.
std::string FailureText(CURLcode code, const char* errorBuffer);

// The status code of the last response; 0 before any arrived.
long ResponseCode(CURL* handle);

// "HTTP Error: <status>" for a status outside 200..299, else empty.
std::string HttpStatusError(long status);

// The Content-Length of the response, or -1 when it has none.
int64_t ContentLength(CURL* handle);

// True when the transfer (after redirects) ended on an http or https URL,
// that is, when a status code means anything.
bool IsHttpTransfer(CURL* handle);

}  // namespace curlsupport
