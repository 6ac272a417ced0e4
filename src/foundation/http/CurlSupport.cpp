/*
 * Makes libcurl handles after a one-time set-up, gives them shared options, and turns results into
 * texts and numbers. SetCommonOptions belongs before the transfer and the query functions after
 * it, on the same handle.
 */
#include "foundation/http/CurlSupport.h"

#include <strings.h>

#include <mutex>

namespace curlsupport {

void GlobalInit() {
    // curl_global_init is not thread-safe; this runs it once, on whichever
    // thread comes first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

EasyHandle NewEasyHandle() {
    GlobalInit();
    return EasyHandle(curl_easy_init());
}

bool HasControlByte(std::string_view text) {
    // As unsigned values, bytes from 0x80 up pass; as signed ones they would be negative and count
    // as control bytes.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

void SetCommonOptions(CURL* handle, const char* protocols, char* errorBuffer) {
    // Emptied first so that FailureText can tell whether libcurl wrote a message. libcurl keeps
    // the pointer, so the buffer must stay alive as long as the handle may use it.
    errorBuffer[0] = '\0';
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "qvox");
}

std::string FailureText(CURLcode code, const char* errorBuffer) {
    if (errorBuffer && errorBuffer[0]) return errorBuffer;
    return curl_easy_strerror(code);
}

long ResponseCode(CURL* handle) {
    long code = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
    return code;
}

std::string HttpStatusError(long status) {
    if (status >= 200 && status <= 299) return std::string();
    return "HTTP Error: " + std::to_string(status);
}

int64_t ContentLength(CURL* handle) {
    // libcurl itself reports an unknown length as -1, so both cases look alike to the caller.
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return length;
}

bool IsHttpTransfer(CURL* handle) {
    const char* url = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return false;
    return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

}  // namespace curlsupport
