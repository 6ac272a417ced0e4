#pragma once
// The current server as a column of labelled lines: the name as a heading,
// the ping graph, then ping, location, game, players, map, limits, friendly
// fire, version, add-ons, anticheat tool, ranking and the last join. The
// view keeps no server data: on every "Server" and selection change it asks
// DetailsText for the lines again, and on "Settings" it is laid out anew
// (DetailsLayout), which hides or shows the graph.
#include <QScrollArea>
#include <array>
#include <cstdint>

#include "foundation/events/Events.h"
#include "ui/text/LinkRichEditCtrl.h"
#include "views/DetailsText.h"

class CPingGraphCtrl;
class CServerController;
class QLabel;

class CServerDetailsView : public QScrollArea, public CEventListener {
    Q_OBJECT

public:
    struct Services {
        CServerController& controller;
        // The application's "Settings" source; null: never relaid by it.
        CEventSource* settings = nullptr;
        // Opens an allowed link; null: the desktop's browser.
        CLinkRichEditCtrl::Opener opener;
    };
    static constexpr const char* kSettingsSection = "Settings";
    static constexpr const char* kHidePingGraph = "HidePingGraph";

    explicit CServerDetailsView(const Services& services, QWidget* parent = nullptr);
    ~CServerDetailsView() override;

    // The thirteen lines, the key and the flag from the current server.
    void UpdateDetails();
    // Places every control (the graph only unless hidden by the setting).
    void Relayout();
    // A line of the details: the splitter never takes them away.
    QSize minimumSizeHint() const override;

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

    // The parts, for tests.
    CPingGraphCtrl* Graph() const { return graph_; }
    CLinkRichEditCtrl* Value(int line) const { return values_[size_t(line)]; }
    QLabel* Caption(int line) const { return captions_[size_t(line)]; }
    QLabel* KeyPicture() const { return key_; }
    QLabel* FlagPicture() const { return flag_; }
    uintptr_t KeyIcon() const { return keyIcon_; }
    QWidget* Content() const { return content_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int CaptionWidth() const;
    void ShowPictures();
    void ApplyBackground();

    CServerController& controller_;
    QWidget* content_;
    CPingGraphCtrl* graph_;
    QLabel* key_;
    QLabel* flag_;
    std::array<QLabel*, kDetailsLineCount> captions_{};
    std::array<CLinkRichEditCtrl*, kDetailsLineCount> values_{};
    uintptr_t keyIcon_ = 0;
    std::string flagCode_;
};
