/*
 * Keeps the set of running IRC connections in step with the stored settings, slot by slot. Start
 * sets started_, and only then do settings events reach Reload, which stops, keeps or replaces
 * connections by position.
 */
#include "launch/irc/IrcConnections.h"

CIrcConnections::CIrcConnections(CIrcConnection::Services services) : services_(std::move(services)) {}

CIrcConnections::~CIrcConnections() { DisconnectAll(); }

void CIrcConnections::Start() {
    started_ = true;
    Reload();
}

void CIrcConnections::StopAll() {
    for (auto& connection : connections_) connection->Stop();
    started_ = false;
}

CIrcConnection* CIrcConnections::Find(int number) {
    // The pointer holds until Reload replaces or drops that slot, so look it up again by number.
    return number >= 1 && size_t(number) <= connections_.size() ? connections_[size_t(number) - 1].get() : nullptr;
}

void CIrcConnections::OnEvent(int sourceId, intptr_t, intptr_t) {
    if (sourceId == kEventSettings && started_) Reload();
}

void CIrcConnections::Reload() {
    std::vector<IrcConnectionSettings> wanted = IrcConnectionSettings::ReadAll();
    if (connections_.size() > wanted.size()) {
        for (size_t i = wanted.size(); i < connections_.size(); ++i) connections_[i]->Stop();
        connections_.resize(wanted.size());
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
        // An unchanged connection keeps its session. Position decides: removing the first of three
        // settings restarts slots 1 and 2 and stops slot 3.
        if (i < connections_.size() && connections_[i]->Settings() == wanted[i]) continue;
        if (i < connections_.size()) connections_[i]->Stop();
        auto connection = std::make_unique<CIrcConnection>(services_, std::move(wanted[i]));
        if (connection->Settings().autoConnect) connection->Start();
        if (i < connections_.size())
            connections_[i] = std::move(connection);
        else
            connections_.push_back(std::move(connection));
    }
}
