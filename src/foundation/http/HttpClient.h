#pragma once
// A blocking HTTP GET that saves the body to a file. It runs on the calling
// thread; a failed transfer (no connection, a status outside 200..299, a body
// cut short, a stall) returns false with GetError() set and leaves any file
// already at the target untouched.
#include <string>

class CHttpClient {
public:
    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Splits "scheme://host[:port]/dir/file" into the four texts below. False
    // for a URL without "://", without a host, or without a "/" after the host.
    bool ParseUrl(const std::string& url);
    // ParseUrl, also refusing a URL that holds a control byte (it would add
    // lines to the request); GetError() tells why.
    bool SetUrl(const std::string& url);

    // Downloads url into localFile; an empty localFile means the URL's file
    // name in the current directory, which must then be a plain name.
    bool Download(const std::string& url, const std::string& localFile = {});

    // Limits of one transfer: establishing the connection, and a stall with no
    // byte received.
    void SetTimeouts(int connectMs, int stallSeconds);

    const std::string& GetScheme() const { return scheme_; }
    // The host, with ":port" when the URL gave one.
    const std::string& GetHost() const { return host_; }
    // From the first "/" up to the last one, excluded; empty for a file in the root.
    const std::string& GetDirectory() const { return directory_; }
    const std::string& GetFile() const { return file_; }
    // Why the last SetUrl or Download failed; empty after a success.
    const std::string& GetError() const { return error_; }

private:
    bool Fail(std::string text);

    std::string scheme_;
    std::string host_;
    std::string directory_;
    std::string file_;
    std::string error_;
    int connectMs_ = 15000;
    int stallSeconds_ = 30;
};
