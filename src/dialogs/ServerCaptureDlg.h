#pragma once
// "Server Capture": while open, the packet capture finds and updates servers
// from the game answers that pass the chosen network interface (loopback
// and "any" among them: a server on this machine shows only there), in a temporary
// list made at opening; per game it shows how many servers, packets and
// bytes were seen and the bandwidth since opening. OK and Cancel stop the
// capture; the list stays for the run.
#include <QDialog>
#include <cstdint>
#include <functional>

#include "dialogs/capture/CaptureDrain.h"
#include "dialogs/capture/PcapSource.h"
#include "foundation/events/Events.h"

class CColorListView;
class QComboBox;
class GameTable;
namespace platform {
class Clock;
}

struct ServerCaptureServices {
    ServerCaptureServices(const ServerListQueryServices& q, const GameTable& g, const platform::Clock& c,
                          CEventSource& t100, CEventSource& t1000, std::function<int()> add)
        : query(q), games(g), clock(c), timer100(t100), timer1000(t1000), addTempList(std::move(add)) {}
    const ServerListQueryServices& query;
    const GameTable& games;
    const platform::Clock& clock;
    CEventSource& timer100;
    CEventSource& timer1000;
    // Adds the temporary list (not made current); gives its index.
    std::function<int()> addTempList;
    PcapOptions pcap;
};

class CServerCaptureDlg : public QDialog, public CEventListener {
    Q_OBJECT

public:
    static constexpr int kDialogId = 1295;
    static constexpr int kListId = 11396;
    static constexpr int kInterfaceLabelId = 64100;
    static constexpr int kInterfaceId = 64101;
    // Datagrams applied per "Timer100": a flood waits in the bounded queue
    // instead of holding up the loop.
    static constexpr size_t kDrainPerTick = 1000;

    explicit CServerCaptureDlg(const ServerCaptureServices& services, QWidget* parent = nullptr);
    ~CServerCaptureDlg() override;

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;
    void done(int result) override;

    // Applies what was captured since the last call ("Timer100").
    void DrainCaptured();
    // Fills the count columns ("Timer1000").
    void ShowCounts();

    int ListIndex() const { return listIndex_; }
    CCaptureDrain& Drain() { return drain_; }
    CPcapSource& Source() { return source_; }
    CCaptureQueue& Queue() { return queue_; }
    CColorListView* List() const { return list_; }
    // The devices to capture on; disabled without libpcap or a capture file.
    QComboBox* Interfaces() const { return interfaces_; }
    // Captures on device from now on (the capture starts again).
    void SelectInterface(const std::string& device);

private:
    const ServerCaptureServices& services_;
    int listIndex_;
    CCaptureDrain drain_;
    CCaptureQueue queue_;
    CPcapSource source_;
    uint32_t startTick_;
    CColorListView* list_;
    QComboBox* interfaces_;
};
