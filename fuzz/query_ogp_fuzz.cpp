// OGP answers after "OGP" and its zero byte, parsed twice by one query object
// that may reply: the run fails on any echo longer than our largest request
// and on a second echo.
#include <cstdlib>
#include <string>

#include "query/QueryPackets.h"
#include "query/ServerQuery.h"

namespace {

class EchoCheckingQuery : public CServerQuery {
public:
    EchoCheckingQuery() : CServerQuery(CEndpoint(0x0500000a, 27015)) {}
    void OnQueryFinished() override {}
    void WriteLog(const std::string&) override {}
    bool MayReplyTo(const CEndpoint&) const override { return true; }
    void SendPacket(std::string bytes, const CEndpoint& destination) override {
        if (bytes.empty() || bytes.size() > LargestQueryRequest() || ++sent > 1 || destination != address) abort();
    }
    int sent = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past its end is a read past the allocation.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    EchoCheckingQuery q;
    if (q.Query_OGP(bytes)) q.Apply_Parse();
    (void)q.Query_OGP(bytes);
    return 0;
}
