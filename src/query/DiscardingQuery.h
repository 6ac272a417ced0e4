#pragma once
// A query object whose results go nowhere, with the base class's answer
// hooks: for what only asks whether and how an answer parses (tests, fuzz
// targets, measurements).
#include <string>

#include "query/ServerQuery.h"

class CDiscardingQuery : public CServerQuery {
public:
    using CServerQuery::CServerQuery;
    void OnQueryFinished() override {}
    void SendPacket(std::string, const CEndpoint&) override {}
    void WriteLog(const std::string&) override {}
};
