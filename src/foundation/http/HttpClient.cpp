/*
 * Downloads a URL over HTTP on the calling thread and puts the body into a file that replaces the
 * target only when the whole transfer succeeded. Download validates and splits the URL, opens an
 * AtomicFileWriter, and lets libcurl feed OnBody, which records in a Sink why it stopped.
 * Afterwards Download picks the most specific reason for a failure, or commits the file.
 */
#include "foundation/http/HttpClient.h"

#include "foundation/http/CurlSupport.h"
#include "foundation/files/FileIO.h"

#include <cstring>

namespace {

// Receives the body into a temporary file beside the target.
struct Sink {
    CURL* easy = nullptr;
    AtomicFileWriter* file = nullptr;
    bool statusChecked = false;
    long refusedStatus = 0;  // a status outside 200..299, seen before the body
    bool writeFailed = false;
};

size_t OnBody(char* bytes, size_t size, size_t count, void* context) {
    auto& sink = *static_cast<Sink*>(context);
    if (!sink.statusChecked) {
        // An error page is never saved: stop reading it at once.
        sink.statusChecked = true;
        // Checked on the first chunk only. Returning 0, fewer bytes than were handed over, makes
        // libcurl abort the transfer.
        if (long status = curlsupport::ResponseCode(sink.easy);
            !curlsupport::HttpStatusError(status).empty()) {
            sink.refusedStatus = status;
            return 0;
        }
    }
    const size_t n = size * count;
    if (!sink.file->Write(std::string_view(bytes, n))) {
        sink.writeFailed = true;
        return 0;
    }
    return n;
}

}  // namespace

CHttpClient::CHttpClient() = default;
CHttpClient::~CHttpClient() = default;

bool CHttpClient::ParseUrl(const std::string& url) {
    scheme_.clear();
    host_.clear();
    directory_.clear();
    file_.clear();
    const size_t mark = url.find_first_of(":/");
    if (mark == std::string::npos || url.compare(mark, 3, "://") != 0) return false;
    const size_t hostStart = mark + 3;
    const size_t pathStart = url.find('/', hostStart);
    if (pathStart == std::string::npos || pathStart == hostStart) return false;
    const size_t lastSlash = url.rfind('/');
    scheme_ = url.substr(0, mark);
    host_ = url.substr(hostStart, pathStart - hostStart);
    directory_ = url.substr(pathStart, lastSlash - pathStart);
    file_ = url.substr(lastSlash + 1);
    return true;
}

bool CHttpClient::SetUrl(const std::string& url) {
    error_.clear();
    if (curlsupport::HasControlByte(url)) {
        // Parsing an empty string clears the four parts, so none from an earlier URL remain.
        ParseUrl(std::string());
        return Fail("The URL holds a control character");
    }
    if (!ParseUrl(url)) return Fail("Malformed URL: " + url);
    return true;
}

void CHttpClient::SetTimeouts(int connectMs, int stallSeconds) {
    connectMs_ = connectMs;
    stallSeconds_ = stallSeconds;
}

bool CHttpClient::Fail(std::string text) {
    error_ = std::move(text);
    return false;
}

bool CHttpClient::Download(const std::string& url, const std::string& localFile) {
    if (!SetUrl(url)) return false;
    std::string target = localFile;
    if (target.empty()) {
        // The name comes from the server's side: it must stay a plain name in
        // the current directory.
        if (file_.empty() || file_ == "." || file_ == ".." ||
            file_.find_first_of("/\\") != std::string::npos) {
            return Fail("The URL names no file to save: \"" + file_ + "\"");
        }
        target = file_;
    }

    curlsupport::EasyHandle easy = curlsupport::NewEasyHandle();
    if (!easy) return Fail("Out of memory");

    // Opened before the request, so a target that cannot be created costs no network traffic.
    AtomicFileWriter file(target);
    if (!file.IsOpen()) return Fail("Cannot create \"" + target + "\": " + std::strerror(file.Error()));
    Sink sink;
    sink.easy = easy.get();
    sink.file = &file;

    char errorBuffer[CURL_ERROR_SIZE];
    curlsupport::SetCommonOptions(easy.get(), "http,https", errorBuffer);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs_));
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallSeconds_));
    const CURLcode result = curl_easy_perform(easy.get());

    // The order matters: both stops made by OnBody reach libcurl as a write error, so the sink's
    // reasons come before result. The last branch catches a refused status such as 404 whose
    // response had no body.
    std::string failure;
    if (sink.refusedStatus != 0) {
        failure = curlsupport::HttpStatusError(sink.refusedStatus);
    } else if (sink.writeFailed) {
        failure = "Cannot write \"" + target + "\": " + std::strerror(file.Error());
    } else if (result != CURLE_OK) {
        failure = curlsupport::FailureText(result, errorBuffer);
    } else {
        failure = curlsupport::HttpStatusError(curlsupport::ResponseCode(easy.get()));  // no body came
    }
    // Commit can fail too, and runs only while no failure is known; skipping it leaves the old
    // target in place.
    if (failure.empty() && !file.Commit()) {
        failure = "Cannot write \"" + target + "\": " + std::strerror(file.Error());
    }
    return failure.empty() || Fail(failure);
}
