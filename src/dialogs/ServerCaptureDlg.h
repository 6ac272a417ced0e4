#pragma once
// "Server Capture": while open, the packet capture finds and updates servers
// from the game answers that pass the network interface, in a temporary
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
    CColorListView* List() const { return list_; }

private:
    const ServerCaptureServices& services_;
    int listIndex_;
    CCaptureDrain drain_;
    CCaptureQueue queue_;
    CPcapSource source_;
    uint32_t startTick_;
    CColorListView* list_;
};
