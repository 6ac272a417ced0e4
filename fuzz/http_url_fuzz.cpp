// URLs reach the update check from outside; splitting one must never read out
// of bounds, and a split URL must join back into itself.
#include "foundation/http/HttpClient.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    CHttpClient client;
    if (client.ParseUrl(url)) {
        std::string joined = client.GetScheme() + "://" + client.GetHost() + client.GetDirectory() + "/" +
                             client.GetFile();
        if (joined != url) abort();
    }
    client.SetUrl(url);
    return 0;
}
