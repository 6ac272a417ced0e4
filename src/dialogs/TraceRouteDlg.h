#pragma once
// The trace-route window: a target, Start, and the hop list that a trace
// (TraceSession.h) keeps filling every round: per hop its latest and
// averaged ping, the difference to the hop before, address, reverse name,
// provider and ping graph. Modeless and deleted when closed; each command
// opens another. Its placement is kept in "View\TraceDlgPlacement", the
// "Show multiple routes" choice in "View\TraceRoute_ShowDiffRoute".
#include <QDialog>
#include <memory>
#include <string>

#include "dialogs/TraceHopRows.h"
#include "dialogs/TraceSession.h"
#include "foundation/events/Events.h"
#include "ui/list/ColorListView.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// The hop list: the ping graph column draws each hop's history.
class CTraceHopList : public CColorListView {
    Q_OBJECT

public:
    CTraceHopList(QWidget* parent, std::unique_ptr<CTraceHopRows> rows);
    CTraceHopRows& Rows() { return static_cast<CTraceHopRows&>(Members()); }

protected:
    void DrawCellText(QPainter& painter, int item, int cell, const QRect& rect, int alignment,
                      ColorRef defaultTextColor, ColorRef cellTextColor, int percent, ColorRef bk) const override;
};

class CTraceRouteDlg : public QDialog, public CEventListener {
    Q_OBJECT

public:
    static constexpr int kDialogId = 1330;
    static constexpr int kTargetId = 11433;
    static constexpr int kListId = 11434;
    static constexpr int kStartId = 11436;
    static constexpr int kShowDiffRouteId = 11453;
    static constexpr int kWidth = 877;
    static constexpr int kHeight = 600;
    static constexpr int kRowHeight = 32;

    struct Services {
        platform::EventLoop& loop;
        const platform::Clock& clock;
        HostNameLookup& lookup;
        CEventSource* timer100 = nullptr;
        CEventSource* timer1000 = nullptr;
        CTraceHopRows::LocationLookup locations;
        // Centred on it when there is no stored placement; null: the screen.
        QWidget* mainWindow = nullptr;
        ProbeTransport::Kind transport = ProbeTransport::Kind::None;
    };

    // Opens and shows itself; starts at once when target is not empty.
    CTraceRouteDlg(Services services, const std::string& target, QWidget* parent = nullptr);
    ~CTraceRouteDlg() override;

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

    // Reads the target and starts a new trace (Start, Return).
    void StartTrace();

    TraceSession& Session() { return *session_; }
    CTraceHopList* List() const { return list_; }
    QLineEdit* TargetEdit() const { return target_; }
    QPushButton* StartButton() const { return start_; }
    QCheckBox* ShowDiffRoute() const { return showDiffRoute_; }
    QLabel* StatusLabel() const { return status_; }
    // The list's copy menu as a right click shows it.
    std::unique_ptr<QMenu> MakeCopyMenu();

    // Closing (also Escape) keeps the placement.
    void done(int result) override;

signals:
    void menuShown(QMenu* menu);

private:
    void Refresh();
    void OnShowDiffRoute();
    void ShowListMenu(const QPoint& pos);
    void Place();

    Services services_;
    std::unique_ptr<TraceSession> session_;
    QLineEdit* target_;
    QPushButton* start_;
    CTraceHopList* list_;
    QCheckBox* showDiffRoute_;
    QLabel* status_;
};
