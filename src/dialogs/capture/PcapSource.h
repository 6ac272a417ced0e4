#pragma once
// The packet capture's source: libpcap, loaded at run time, on a thread of
// its own that copies the UDP datagram of every captured frame into a
// bounded queue. libpcap itself passes on UDP only.
// Without the library (or one of its entry points) the capture is
// unavailable and nothing is captured. libpcap's errors go to the debug
// console; payload bytes never do.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/capture/CaptureFrame.h"

struct PcapOptions {
    // Tried in order; the first that loads with every entry point is used.
    std::vector<std::string> libraries{"libpcap.so.0.8", "libpcap.so.1"};
    // Empty: the first device that is up and not the loopback.
    std::string device;
    // Not empty: the frames of this capture file instead of a device.
    std::string file;
    // What libpcap hands over at all: the capture reads UDP only.
    std::string filter = "udp";
};

// A device libpcap can capture on.
struct PcapDevice {
    std::string name;
    std::string description;
    bool loopback = false;
    bool up = false;
};

class CPcapSource {
public:
    // The snapshot length asked for; libpcap keeps frames up to its largest.
    static constexpr int kSnapshotLength = 1048576;
    static constexpr int kReadTimeoutMs = 1000;

    explicit CPcapSource(PcapOptions options);
    // Stops.
    ~CPcapSource();
    CPcapSource(const CPcapSource&) = delete;
    CPcapSource& operator=(const CPcapSource&) = delete;

    bool Available() const { return library_ != nullptr; }
    // The devices libpcap offers ("any" and the loopback included), in its
    // order; empty when the capture is unavailable.
    std::vector<PcapDevice> Devices() const;
    // The device the next Start captures on (empty: the default one).
    void SetDevice(std::string device) { options_.device = std::move(device); }
    const std::string& Device() const { return options_.device; }
    // The default device: the first that is up and not the loopback.
    static std::string DefaultDevice(const std::vector<PcapDevice>& devices);
    // Starts the capture thread, which appends to queue; false when the
    // capture is unavailable or already running.
    bool Start(CCaptureQueue& queue);
    // Wakes the thread, which closes its handle and ends; returns once it did.
    void Stop();
    // The thread has ended on its own (no device, a failed open, the end of
    // a capture file) or was stopped.
    bool Finished() const { return finished_; }

private:
    struct Api;
    void Run(CCaptureQueue& queue);

    PcapOptions options_;
    void* library_ = nullptr;
    std::unique_ptr<Api> api_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{true};
    std::thread thread_;
};
