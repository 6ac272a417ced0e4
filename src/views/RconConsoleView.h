#pragma once
// The "Console" page of the RCON section: the current server's line cache
// in a log window, a command box with its history, Send and Complete, and
// the six display options. Lines are appended while the page is shown; a
// hidden page catches up when it becomes the active view again. The log
// keeps no more lines of the cache than the cache does: the lines of those
// the cache dropped go from its top.
#include <QWidget>
#include <array>
#include <deque>

#include "foundation/events/Events.h"
#include "views/RconSectionView.h"
#include "views/RconServerWatch.h"

class CLogCtrl;
class CServerController;
class CServerLogLine;
class QComboBox;
class QPushButton;
class QToolButton;

class CRconConsoleView final : public QWidget, public IRconPage, public CEventListener {
    Q_OBJECT

public:
    enum : int {
        kIdLog = 11054,
        kIdCommand = 11019,
        kIdSend = 11020,
        kIdComplete = 11021,
        kIdAutoScroll = 11662,
    };
    // The note under a line cut short (%u: the bytes not shown).
    static constexpr unsigned kStrCut = 62520;
    // The option buttons: control id, letter, "Settings" value, default.
    struct Option {
        int id;
        const char* letter;
        const char* value;
        uint32_t def;
    };
    static const std::array<Option, 6> kOptions;

    explicit CRconConsoleView(CServerController& controller, QWidget* parent = nullptr);
    ~CRconConsoleView() override;

    CLogCtrl* Log() const { return log_; }
    QComboBox* CommandBox() const { return command_; }
    QToolButton* OptionButton(int id) const;

    void Send();
    void Complete();
    // Clears the log and appends every line of the current server.
    void Rebuild();

    void OnActivateView(bool active) override;
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Append(const CServerLogLine& line, bool redraw);
    // Drops the oldest entries while the log holds more than the cache.
    void DropEntriesGone();
    void ToggleOption(const Option& option);
    void ReadOptionStates();

    CServerController& controller_;
    CLogCtrl* log_;
    QComboBox* command_;
    QPushButton* send_;
    QPushButton* complete_;
    std::array<QToolButton*, 6> options_{};
    // The log lines of each cache line appended, oldest first.
    std::deque<int> entryLines_;
    // Says in the console when the server stops answering, shown or not.
    CRconServerWatch serverWatch_{controller_};
};
