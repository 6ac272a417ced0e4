#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "model/AllServerLists.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "program/LanServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/text/StringEx.h"

CLanServerSocket::~CLanServerSocket() { Close(); }

void CLanServerSocket::Close() {
    if (watch_ != 0) loop_.Unwatch(watch_);
    watch_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool CLanServerSocket::Open(uint16_t port, std::string& error) {
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = CStringEx::FormatError(errno, true);
        return false;
    }
    const sockaddr_in address = CEndpoint(htonl(INADDR_ANY), port).ToSockAddr();
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = CStringEx::FormatError(errno, true);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    watch_ = loop_.WatchFd(fd_, platform::EventLoop::Readable, [this](unsigned ready) {
        if (ready & platform::EventLoop::Readable) ReadAll();
    });
    return true;
}

void CLanServerSocket::ReadAll() {
    char buffer[kReceiveSize];
    // A bounded round: a flood of requests leaves the loop its other work,
    // and the watch calls again while more wait.
    for (int round = 0; round < kReadsPerWake; ++round) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            // A receive error (an earlier reply's port unreachable) ends the
            // round; the datagrams behind it come with the next one.
            return;
        }
        if (receiver_) receiver_(std::string_view(buffer, size_t(n)), CEndpoint(from));
        if (fd_ < 0) return;  // the receiver closed the socket
    }
}

bool CLanServerSocket::SendTo(std::string_view datagram, const CEndpoint& to) {
    if (fd_ < 0) return false;
    const sockaddr_in address = to.ToSockAddr();
    return ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                    sizeof address) == ssize_t(datagram.size());
}

CLanServer::CLanServer(const LanServerServices& services, ILanServerSocket& socket)
    : services_(services), socket_(socket) {
    if (!services_.classify) services_.classify = ClassifyAddress;
    socket_.SetReceiver([this](std::string_view datagram, const CEndpoint& sender) { OnDatagram(datagram, sender); });
}

CLanServer::~CLanServer() {
    socket_.SetReceiver({});
    Stop();
}

void CLanServer::Start() {
    if (list_ != nullptr) return;
    const int index = services_.lists.AddTempList();
    list_ = services_.lists.GetAt(index);
    list_->listType = CServerList::kLanSearch;
    list_->lanSearch.periodicSearch = 1;
    list_->lanSearch.autoDeleteSilent = 1;
    list_->lanSearch.sendBroadcast = 0;
    // Every copy on the LAN takes what this list holds: a host elsewhere
    // that answered a probe must not reach them (nor the master) through it.
    list_->lanSearch.localOnly = 1;
    for (int game : LanSearchableGames(services_.games))
        list_->lanSearchGames.push_back({uint32_t(game), {DefaultLanPortRange(services_.games.defs[size_t(game)])}});
    services_.controller.SelectServerList(index);
    services_.timer1000.Connect(this, "CQVOXLANServerDlg::OnInitDialog");
}

void CLanServer::Stop() {
    if (list_ == nullptr) return;
    services_.timer1000.Disconnect(this);
    services_.controller.SelectServerList(0);
    for (int i = 0; i < services_.lists.GetSize(); ++i)
        if (services_.lists.GetAt(i) == list_) {
            services_.lists.RemoveAt(i, false);
            break;
        }
    list_ = nullptr;
    // The list selectors drop the list that went.
    services_.controller.serverListSource.Fire(nullptr, kServersChanged, 0);
}

void CLanServer::OnEvent(int sourceId, intptr_t, intptr_t) {
    if (sourceId != kEventTimer1000 || list_ == nullptr) return;
    // A refresh pass of the servers found, as the user's Refresh asks for one.
    if (list_->refreshPosition == -1) list_->refreshRequested = true;
    servers_ = list_->Size();
    if (countsChanged) countsChanged();
}

std::vector<LanServerRecord> CLanServer::Records() const {
    std::vector<LanServerRecord> records;
    if (list_ == nullptr) return records;
    records.reserve(list_->Size());
    for (size_t i = 0; i < list_->Size(); ++i) {
        const CServerEntry& entry = list_->At(i);
        const CEndpoint& address = entry.State().Address();
        const int kind = entry.State().GetGameKind();
        // A name the resolver has not turned into an address yet has none to give.
        if (address.ip == kIpNone || address.ip == 0 || kind < 0 || kind > 0xFFFF) continue;
        // Only servers of this machine's networks, however they came in.
        if (!IsLocalAddressClass(services_.classify(address.ip))) continue;
        records.push_back({uint16_t(kind), address.ip, address.port, entry.QueryPort()});
    }
    return records;
}

void CLanServer::OnDatagram(std::string_view datagram, const CEndpoint& sender) {
    if (list_ == nullptr || !IsLanSearchRequest(datagram)) return;
    // Only this machine and its networks: anyone else could aim the list
    // at a forged address.
    if (!IsLocalAddressClass(services_.classify(sender.ip))) return;
    for (const std::string& reply : BuildLanSearchReplies(Records())) socket_.SendTo(reply, sender);
    ++scans_;
}
