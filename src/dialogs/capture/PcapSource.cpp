#include "dialogs/capture/PcapSource.h"

#include <dlfcn.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <type_traits>

#include "foundation/events/DebugLog.h"

// The entry points, looked up by name: the program runs without libpcap.
struct CPcapSource::Api {
    decltype(&pcap_findalldevs) findalldevs = nullptr;
    decltype(&pcap_freealldevs) freealldevs = nullptr;
    decltype(&pcap_open_live) open_live = nullptr;
    decltype(&pcap_open_offline) open_offline = nullptr;
    decltype(&pcap_datalink) datalink = nullptr;
    decltype(&pcap_setnonblock) setnonblock = nullptr;
    decltype(&pcap_get_selectable_fd) get_selectable_fd = nullptr;
    decltype(&pcap_dispatch) dispatch = nullptr;
    decltype(&pcap_geterr) geterr = nullptr;
    decltype(&pcap_close) close = nullptr;

    bool Load(void* library) {
        auto find = [library](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
            return entry != nullptr;
        };
        return find(findalldevs, "pcap_findalldevs") && find(freealldevs, "pcap_freealldevs") &&
               find(open_live, "pcap_open_live") && find(open_offline, "pcap_open_offline") &&
               find(datalink, "pcap_datalink") && find(setnonblock, "pcap_setnonblock") &&
               find(get_selectable_fd, "pcap_get_selectable_fd") && find(dispatch, "pcap_dispatch") &&
               find(geterr, "pcap_geterr") && find(close, "pcap_close");
    }
};

namespace {

constexpr int kDlEthernet = 1;  // DLT_EN10MB
// How often a quiet capture looks for frames a poll did not announce.
constexpr int kPollMs = 100;
// Frames of a capture file read between two looks at the stop flag.
constexpr int kFileBatch = 256;

void Handle(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    std::optional<CCapturedDatagram> datagram = CaptureFrameParser::Parse(
        std::string_view(reinterpret_cast<const char*>(bytes), header->caplen), header->len);
    if (!datagram) return;
    // Addresses and length only: the payload may be another program's
    // console traffic with its password.
    if (IsConsoleOpen())
        ConsoleTrace("Capture: %s -> %s %d\n", datagram->source.Format().c_str(),
                     datagram->destination.Format().c_str(),
                     int(datagram->payload.size() + CaptureFrameParser::kUdpHeader));
    reinterpret_cast<CCaptureQueue*>(user)->Push(std::move(*datagram));
}

}  // namespace

CPcapSource::CPcapSource(PcapOptions options) : options_(std::move(options)) {
    for (const std::string& name : options_.libraries) {
        void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) continue;
        auto api = std::make_unique<Api>();
        if (api->Load(library)) {
            library_ = library;
            api_ = std::move(api);
            return;
        }
        dlclose(library);
    }
}

CPcapSource::~CPcapSource() {
    Stop();
    if (library_) dlclose(library_);
}

bool CPcapSource::Start(CCaptureQueue& queue) {
    if (!api_ || thread_.joinable()) return false;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return false;
    stopping_ = false;
    finished_ = false;
    thread_ = std::thread([this, &queue] { Run(queue); });
    return true;
}

void CPcapSource::Stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    // The thread closes its handle before it ends: nothing uses it after.
    thread_.join();
    close(wakeFd_);
    wakeFd_ = -1;
}

void CPcapSource::Run(CCaptureQueue& queue) {
    char error[PCAP_ERRBUF_SIZE] = "";
    auto fail = [this](const char* text) {
        ConsoleTrace("PCAP Error: %s\n", text);
        finished_ = true;
    };
    pcap_t* handle = nullptr;
    if (!options_.file.empty()) {
        handle = api_->open_offline(options_.file.c_str(), error);
    } else {
        std::string device = options_.device;
        if (device.empty()) {
            pcap_if_t* devices = nullptr;
            if (api_->findalldevs(&devices, error) != 0) return fail(error);
            for (const pcap_if_t* d = devices; d && device.empty(); d = d->next)
                if ((d->flags & PCAP_IF_UP) && !(d->flags & PCAP_IF_LOOPBACK)) device = d->name;
            api_->freealldevs(devices);
            if (device.empty()) return fail("no capture device is up");
        }
        ConsoleTrace("PCAP Device: %s\n", device.c_str());
        handle = api_->open_live(device.c_str(), kSnapshotLength, 0, kReadTimeoutMs, error);
        if (handle && api_->setnonblock(handle, 1, error) != 0) {
            api_->close(handle);
            handle = nullptr;
        }
    }
    if (!handle) return fail(error);
    if (api_->datalink(handle) != kDlEthernet) {
        api_->close(handle);
        return fail("the device is not an Ethernet device");
    }
    ConsoleTrace("PCAP initialized\n");

    auto* user = reinterpret_cast<u_char*>(&queue);
    if (!options_.file.empty()) {
        int got = 0;
        while (!stopping_ && (got = api_->dispatch(handle, kFileBatch, Handle, user)) > 0) {}
        if (got == PCAP_ERROR) ConsoleTrace("PCAP Error: %s\n", api_->geterr(handle));
    } else {
        pollfd fds[2] = {{api_->get_selectable_fd(handle), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        while (!stopping_) {
            if (poll(fds, 2, kPollMs) < 0 && errno != EINTR) break;
            if (stopping_ || (fds[1].revents & POLLIN)) break;
            if (api_->dispatch(handle, -1, Handle, user) < 0) {
                ConsoleTrace("PCAP Error: %s\n", api_->geterr(handle));
                break;
            }
        }
    }
    api_->close(handle);
    finished_ = true;
}
