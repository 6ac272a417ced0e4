/*
 * Runs one capture session on a worker thread. The constructor binds libpcap's functions into Api;
 * Start makes an eventfd and launches Run, which opens a device or a capture file, checks the link
 * type, installs the filter and lets dispatch call Handle for the frames. Handle parses a frame
 * and pushes its datagram into the caller's queue, which must therefore outlive the thread. Stop
 * sets a flag, signals the eventfd and joins; it is needed between two Starts even when Run has
 * already returned.
 */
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
    decltype(&pcap_compile) compile = nullptr;
    decltype(&pcap_setfilter) setfilter = nullptr;
    decltype(&pcap_freecode) freecode = nullptr;

    bool Load(void* library) {
        // The member's own type drives the cast, so the pointer matches the declaration in pcap.h.
        // A missing symbol leaves null, and the && chain below ends there.
        auto find = [library](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
            return entry != nullptr;
        };
        return find(findalldevs, "pcap_findalldevs") && find(freealldevs, "pcap_freealldevs") &&
               find(open_live, "pcap_open_live") && find(open_offline, "pcap_open_offline") &&
               find(datalink, "pcap_datalink") && find(setnonblock, "pcap_setnonblock") &&
               find(get_selectable_fd, "pcap_get_selectable_fd") && find(dispatch, "pcap_dispatch") &&
               find(geterr, "pcap_geterr") && find(close, "pcap_close") && find(compile, "pcap_compile") &&
               find(setfilter, "pcap_setfilter") && find(freecode, "pcap_freecode");
    }
};

namespace {

// How often a quiet capture looks for frames a poll did not announce.
constexpr int kPollMs = 100;
// Frames of a capture file read between two looks at the stop flag.
constexpr int kFileBatch = 256;

// Passed to Handle as libpcap's opaque user pointer. It lives on Run's stack, which is enough
// because dispatch calls Handle only while it is running itself.
struct HandlerContext {
    CCaptureQueue* queue;
    int linkType;
};

// Only caplen bytes are in memory, while len is the frame's length on the wire, so the view handed
// to Parse is bounded by caplen. A frame that yields no datagram is skipped.
void Handle(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    const auto* context = reinterpret_cast<const HandlerContext*>(user);
    std::optional<CCapturedDatagram> datagram = CaptureFrameParser::Parse(
        std::string_view(reinterpret_cast<const char*>(bytes), header->caplen), header->len, context->linkType);
    if (!datagram) return;
    // Addresses and length only: the payload may be another program's
    // console traffic with its password.
    if (IsConsoleOpen())
        ConsoleTrace("Capture: %s -> %s %d\n", datagram->source.Format().c_str(),
                     datagram->destination.Format().c_str(),
                     int(datagram->payload.size() + CaptureFrameParser::kUdpHeader));
    // Moves the datagram out, so the trace above has to come first.
    context->queue->Push(std::move(*datagram));
}

}  // namespace

CPcapSource::CPcapSource(PcapOptions options) : options_(std::move(options)) {
    for (const std::string& name : options_.libraries) {
        void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) continue;
        // The table is filled before library_ is set, so Available() also means that every entry
        // point was found. A library lacking one is closed again and the next name is tried; if
        // none fits, both members stay null.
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
    // The thread runs code inside the library, so it has to be joined before dlclose can unmap it.
    Stop();
    if (library_) dlclose(library_);
}

std::vector<PcapDevice> CPcapSource::Devices() const {
    std::vector<PcapDevice> devices;
    if (!api_) return devices;
    char error[PCAP_ERRBUF_SIZE] = "";
    pcap_if_t* all = nullptr;
    if (api_->findalldevs(&all, error) != 0) {
        ConsoleTrace("PCAP Error: %s\n", error);
        return devices;
    }
    // The strings are copied because freealldevs releases the list. libpcap may leave a
    // description null, which becomes an empty string here.
    for (const pcap_if_t* d = all; d; d = d->next)
        devices.push_back({d->name ? d->name : "", d->description ? d->description : "",
                           (d->flags & PCAP_IF_LOOPBACK) != 0, (d->flags & PCAP_IF_UP) != 0});
    api_->freealldevs(all);
    return devices;
}

// With lo, any and eth0 all up and in that order, the result is eth0: the loopback flag rules out
// the first and the name check the second. An empty string means there is no candidate.
std::string CPcapSource::DefaultDevice(const std::vector<PcapDevice>& devices) {
    for (const PcapDevice& d : devices)
        if (d.up && !d.loopback && d.name != "any") return d.name;
    return {};
}

bool CPcapSource::Start(CCaptureQueue& queue) {
    if (!api_ || thread_.joinable()) return false;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return false;
    // Both flags are reset before the thread exists, so Run cannot see the last session's stop,
    // and its own finished_ = true is not overwritten.
    stopping_ = false;
    finished_ = false;
    thread_ = std::thread([this, &queue] { Run(queue); });
    return true;
}

void CPcapSource::Stop() {
    if (!thread_.joinable()) return;
    // The flag goes first, so Run sees it once the eventfd wakes poll. The write only shortens the
    // wait: should it fail, the poll timeout still brings the loop back to the flag.
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    // The thread closes its handle before it ends: nothing uses it after.
    thread_.join();
    // Closed only after the join, because Run polls this descriptor until it ends.
    close(wakeFd_);
    wakeFd_ = -1;
}

void CPcapSource::Run(CCaptureQueue& queue) {
    char error[PCAP_ERRBUF_SIZE] = "";
    // Does not know the handle, so each caller that has opened one closes it before calling this.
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
            device = DefaultDevice(Devices());
            if (device.empty()) return fail("no capture device is up");
        }
        ConsoleTrace("PCAP Device: %s\n", device.c_str());
        handle = api_->open_live(device.c_str(), kSnapshotLength, 0, kReadTimeoutMs, error);
        // In blocking mode dispatch could sit waiting for packets and keep the loop from noticing
        // a stop. A failure leaves its message in error, which the null check below reports.
        if (handle && api_->setnonblock(handle, 1, error) != 0) {
            api_->close(handle);
            handle = nullptr;
        }
    }
    if (!handle) return fail(error);
    const int linkType = api_->datalink(handle);
    if (!CaptureFrameParser::KnownLinkType(linkType)) {
        api_->close(handle);
        return fail("the device has a link type the capture does not read");
    }
    if (!options_.filter.empty()) {
        // Zeroed so that bf_insns shows whether compile left instructions to free. The program is
        // no longer needed once setfilter has installed it.
        bpf_program program{};
        const bool set = api_->compile(handle, &program, options_.filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0 &&
                         api_->setfilter(handle, &program) == 0;
        if (program.bf_insns) api_->freecode(&program);
        if (!set) {
            // geterr points into the handle, so the text is copied before close frees it.
            const std::string why = api_->geterr(handle);
            api_->close(handle);
            return fail(why.c_str());
        }
    }
    ConsoleTrace("PCAP initialized\n");

    HandlerContext context{&queue, linkType};
    auto* user = reinterpret_cast<u_char*>(&context);
    if (!options_.file.empty()) {
        int got = 0;
        // For a file, dispatch returns 0 at the end and a negative value on failure; both end the
        // loop. got starts at 0, so a stop before the first batch reports no error.
        while (!stopping_ && (got = api_->dispatch(handle, kFileBatch, Handle, user)) > 0) {}
        if (got == PCAP_ERROR) ConsoleTrace("PCAP Error: %s\n", api_->geterr(handle));
    } else {
        // get_selectable_fd may give -1, which poll ignores; the loop then works from the timeout
        // alone.
        pollfd fds[2] = {{api_->get_selectable_fd(handle), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        while (!stopping_) {
            if (poll(fds, 2, kPollMs) < 0 && errno != EINTR) break;
            if (stopping_ || (fds[1].revents & POLLIN)) break;
            // Also runs after a timeout or EINTR. With nothing to read it returns 0 and the loop
            // goes on; the count of -1 sets no limit on the packets taken from one buffer.
            if (api_->dispatch(handle, -1, Handle, user) < 0) {
                ConsoleTrace("PCAP Error: %s\n", api_->geterr(handle));
                break;
            }
        }
    }
    api_->close(handle);
    if (const uint64_t dropped = queue.Dropped())
        ConsoleTrace("PCAP: %llu datagrams dropped, the queue was full\n", static_cast<unsigned long long>(dropped));
    // Set last, so once Finished() turns true this thread pushes nothing more into the queue.
    finished_ = true;
}
