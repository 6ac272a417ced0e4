#pragma once
// A controller for fuzz targets: its lists in a vector, a sender that drops
// every datagram and an application that reports every activity.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/ServerController.h"
#include "model/ServerList.h"
#include "query/QueryPackets.h"

namespace fuzzsupport {

class Lists final : public IServerListCollection {
public:
    Lists(const ServerListServices& services, size_t count) {
        for (size_t i = 0; i < count; ++i) lists.push_back(std::make_unique<CServerList>(services));
    }
    size_t GetCount() const override { return lists.size(); }
    CServerList& GetAt(size_t index) override { return *lists.at(index); }
    void LoadAll() override {}
    std::vector<std::string> SaveAll() override { return {}; }
    void RemoveAt(size_t, bool) override {}
    std::vector<std::unique_ptr<CServerList>> lists;
};

class NullSender final : public CQuerySender {
public:
    void Send(std::string_view, const CEndpoint&) override {}
};

class App final : public IControllerApp {
public:
    uint32_t GetActivityMask() const override { return 0x7F; }
    void ResetQueryTick() override {}
};

}  // namespace fuzzsupport
