/*
 * Builds the settings page for one IRC bot of the current server and keeps its widgets in step
 * with that bot. RefreshBotChoice picks the bot and copies its options and window into the page;
 * ApplyOptions goes the other way, from widgets to stored options and to the running bot.
 * RefreshState derives the button, the state list and the enabled controls from bot_, window_ and
 * the channel text, so it follows each change to one of these. Server, RCON and bot events arrive
 * in OnEvent and lead to one of the two refreshes.
 */
#include "views/RconMIRCView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/ServerController.h"
#include "foundation/text/StringEx.h"
#include "launch/bot/BotViewRules.h"
#include "launch/bot/MIRCBotList.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "ui/WindowTranslator.h"
#include "views/FormControls.h"

namespace {

// The first is the button's text while a bot is chosen; without one, the button takes the string
// whose id equals its own control id, kIdStartStop.
constexpr unsigned kStrStopBot = 64554, kStrShowDeath = 64555;

enum : int {
    kIdBotLabel = 11585,
    kIdConnectionLabel = 63500,
    kIdChannelLabel = 11282,
    kIdStateLabel = 11279,
    kIdLengthLabel = 11304,
    kIdSkinLabel = 11284,
    kIdMainGroup = 11281,
    kIdDisplayGroup = 11283,
};

// A drop-down list that fills itself again each time it drops down.
class CRefillingComboBox final : public QComboBox {
public:
    // Both callbacks may be empty. The refill runs before the popup opens, so the user sees fresh
    // items; the hidden callback runs after the popup has closed.
    CRefillingComboBox(QWidget* parent, std::function<void()> refill, std::function<void()> hidden = {})
        : QComboBox(parent), refill_(std::move(refill)), hidden_(std::move(hidden)) {}

    void showPopup() override {
        if (refill_) refill_();
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (hidden_) hidden_();
    }

private:
    std::function<void()> refill_;
    std::function<void()> hidden_;
};

// The buddy is the widget that takes the focus when the label's shortcut key is pressed.
QLabel* MakeLabel(QWidget* parent, int id, const char* text, QWidget* buddy) {
    auto* label = MakeControl<QLabel>(parent, id, text);
    label->setBuddy(buddy);
    return label;
}

// Clearing and adding move the current index, as Qt selects the first item added to an empty box.
// Callers therefore block the box's signals and set the index again afterwards.
void Fill(QComboBox* box, const std::vector<std::string>& texts) {
    box->clear();
    for (const std::string& text : texts) box->addItem(Utf8(text));
}

}  // namespace

CRconMIRCView::CRconMIRCView(Services services, QWidget* parent)
    : QWidget(parent), controller_(services.controller), bots_(services.bots), workDir_(std::move(services.workDir)) {
    setObjectName(QStringLiteral("CRconMIRCView"));
    SetControlId(this, kFormId);
    botNumber_ = MakeControl<QComboBox>(this, kIdBotNumber);
    connection_ = new CRefillingComboBox(this, [this] { RefreshConnections(); });
    SetControlId(connection_, kIdConnection);
    channel_ = new CRefillingComboBox(this, [this] { RefreshChannels(); });
    SetControlId(channel_, kIdChannel);
    // The user may type a channel that the window does not list; NoInsert keeps Return from adding
    // the typed text to the items.
    channel_->setEditable(true);
    channel_->setInsertPolicy(QComboBox::NoInsert);
    startStop_ = MakeControl<QPushButton>(this, kIdStartStop);
    // stateDropped_ is true while the popup is open, which makes RefreshState leave a running
    // bot's items alone, so that an event cannot rebuild the list under the user's pointer.
    state_ = new CRefillingComboBox(
        this, [this] { stateDropped_ = true; },
        [this] {
            stateDropped_ = false;
            // A cancelled choice shows the state again.
            RefreshState();
        });
    SetControlId(state_, kIdState);
    showChat_ = MakeControl<QCheckBox>(this, kIdShowChat, "!Show chat");
    showTeamChat_ = MakeControl<QCheckBox>(this, kIdShowTeamChat, "!Show team chat");
    extraSpaces_ = MakeControl<QCheckBox>(this, kIdExtraSpaces, "!Extra-spaces");
    showFrags_ = MakeControl<QCheckBox>(this, kIdShowFrags, "!Show frags");
    // Its id's string belongs to another window: translated by a string of its own.
    showDeaths_ = MakeControl<QCheckBox>(this, kIdShowDeaths, CStringEx::LoadTranslated(kStrShowDeath).c_str());
    showEfficiency_ = MakeControl<QCheckBox>(this, kIdShowEfficiency, "!Show efficiency");
    nameLength_ = MakeControl<QComboBox>(this, kIdNameLength);
    skin_ = new CRefillingComboBox(this, [this] { RefreshSkins(); });
    SetControlId(skin_, kIdSkin);
    protect_ = MakeControl<QCheckBox>(this, kIdProtectLogAddress, "!Protect LogAddress");
    // The width follows the minimum lengths set below, not the items, so a long window title or
    // state text does not stretch the page.
    for (QComboBox* box : {connection_, channel_, state_, skin_})
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connection_->setMinimumContentsLength(12);
    state_->setMinimumContentsLength(16);
    channel_->setMinimumContentsLength(10);
    skin_->setMinimumContentsLength(10);

    auto* main = MakeControl<QGroupBox>(this, kIdMainGroup, "!Main Config");
    auto* mainGrid = new QGridLayout(main);
    mainGrid->addWidget(MakeLabel(main, kIdBotLabel, "!Bot #:", botNumber_), 0, 0);
    auto* botRow = new QHBoxLayout;
    botRow->addWidget(botNumber_);
    botRow->addStretch(1);
    botRow->addWidget(startStop_);
    mainGrid->addLayout(botRow, 0, 1, 1, 2);
    mainGrid->addWidget(MakeLabel(main, kIdConnectionLabel, "!IRC Connection:", connection_), 1, 0);
    mainGrid->addWidget(connection_, 1, 1);
    // The button exists only if a callback was given. Afterwards both the window list and the
    // state are refreshed, since the connections may have changed while it ran.
    if (services.showConnections) {
        auto* connections = MakeControl<QPushButton>(main, kIdConnections, "!Connections...");
        connect(connections, &QPushButton::clicked, this,
                [this, show = std::move(services.showConnections)] {
                    show(this);
                    RefreshConnections();
                    RefreshState();
                });
        mainGrid->addWidget(connections, 1, 2);
    }
    mainGrid->addWidget(MakeLabel(main, kIdChannelLabel, "!Channel:", channel_), 2, 0);
    mainGrid->addWidget(channel_, 2, 1);
    mainGrid->addWidget(MakeLabel(main, kIdStateLabel, "!Mode/Status:", state_), 3, 0);
    mainGrid->addWidget(state_, 3, 1, 1, 2);
    mainGrid->setColumnStretch(1, 1);

    auto* display = MakeControl<QGroupBox>(this, kIdDisplayGroup, "!Display options");
    auto* displayGrid = new QGridLayout(display);
    displayGrid->addWidget(showChat_, 0, 0);
    displayGrid->addWidget(showTeamChat_, 1, 0);
    displayGrid->addWidget(extraSpaces_, 2, 0);
    displayGrid->addWidget(protect_, 3, 0);
    displayGrid->addWidget(showFrags_, 0, 1);
    displayGrid->addWidget(showDeaths_, 1, 1);
    displayGrid->addWidget(showEfficiency_, 2, 1);
    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(MakeLabel(display, kIdLengthLabel, "!Max. player name length:", nameLength_));
    lengthRow->addWidget(nameLength_);
    lengthRow->addStretch(1);
    displayGrid->addLayout(lengthRow, 4, 0, 1, 2);
    auto* skinRow = new QHBoxLayout;
    skinRow->addWidget(MakeLabel(display, kIdSkinLabel, "!Skin:", skin_));
    skinRow->addWidget(skin_, 1);
    displayGrid->addLayout(skinRow, 5, 0, 1, 2);

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(4, 4, 4, 4);
    columns->addWidget(main, 3, Qt::AlignTop);
    columns->addWidget(display, 2, Qt::AlignTop);
    TranslateDialog(this, 0);

    // Item i stands for the length kMinNameLength + i: index 3 means kMinNameLength + 3.
    // ShowOptions and ApplyOptions convert by this rule, so the items must stay gapless and in
    // ascending order.
    for (int length = botview::kMinNameLength; length <= botview::kMaxNameLength; ++length)
        nameLength_->addItem(QString::number(length));
    stored_ = botview::LoadOptions();
    ShowOptions(stored_.options);
    RefreshSkins();
    // The first entry is the fallback: SelectSkin leaves the selection alone when the stored skin
    // is not in the list.
    skin_->setCurrentIndex(0);
    if (!stored_.skinEntry.empty()) SelectSkin(stored_.skinEntry);
    ApplyOptions();
    // After the stored options, which must not reach a running bot.
    RefreshBotChoice(true);

    // The handlers hang on activated and clicked, which Qt emits for user actions only. Setting
    // widgets from code, as ShowOptions does, thus never comes back into ApplyOptions.
    connect(botNumber_, &QComboBox::activated, this, [this] { RefreshBotChoice(false); });
    // The item data is the connection number that RefreshConnections stored with the title, enough
    // to build the window again.
    connect(connection_, &QComboBox::activated, this, [this](int index) {
        window_ = CMIRCWindow(connection_->itemData(index).toInt());
        RefreshState();
    });
    connect(channel_, &QComboBox::activated, this, [this] {
        RefreshState();
        ApplyOptions();
    });
    // Typed text emits no activated signal until Return, so leaving the field must also apply the
    // channel.
    connect(channel_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        RefreshState();
        ApplyOptions();
    });
    connect(startStop_, &QPushButton::clicked, this, &CRconMIRCView::StartOrStop);
    connect(state_, &QComboBox::activated, this, &CRconMIRCView::ChooseState);
    for (QCheckBox* box : {showChat_, showTeamChat_, extraSpaces_, showFrags_, showDeaths_, showEfficiency_, protect_})
        connect(box, &QCheckBox::clicked, this, &CRconMIRCView::ApplyOptions);
    connect(nameLength_, &QComboBox::activated, this, &CRconMIRCView::ApplyOptions);
    connect(skin_, &QComboBox::activated, this, &CRconMIRCView::ApplyOptions);

    // Connected last, so that every widget an event may refresh already exists.
    controller_.serverSource.Connect(this, "CRconMIRCView");
    controller_.rconDataSource.Connect(this, "CRconMIRCView");
    bots_.source.Connect(this, "CRconMIRCView");
}

CRconMIRCView::~CRconMIRCView() {
    // Comes first, so that no event reaches the page while its widgets are being deleted.
    DisconnectAll();
    // Their popup callbacks reach into this view, and hiding the children
    // after this destructor would call them: they go while the view is whole.
    delete state_;
    delete channel_;
    delete connection_;
}

QCheckBox* CRconMIRCView::CheckBox(int id) const {
    switch (id) {
        case kIdShowChat: return showChat_;
        case kIdShowTeamChat: return showTeamChat_;
        case kIdExtraSpaces: return extraSpaces_;
        case kIdShowFrags: return showFrags_;
        case kIdShowDeaths: return showDeaths_;
        case kIdShowEfficiency: return showEfficiency_;
        case kIdProtectLogAddress: return protect_;
        default: return nullptr;
    }
}

// Chooses the bot to show and loads its settings. Indexes 0 to count - 1 are the server's bots and
// index count means no bot yet: with 2 bots, index 2 leaves bot_ null and the button starts a new
// one. With first set, the page goes to index 0, which is a bot if there is one.
void CRconMIRCView::RefreshBotChoice(bool first) {
    const CServerEntry& entry = controller_.GetCurrentServer();
    const CEndpoint& address = entry.Address().endpoint;
    const int count = entry.IsValid() ? bots_.CountBots(address) : 0;
    // The clamp handles a list that has shrunk, say from index 2 to 1 when one of two bots is
    // gone, and turns the -1 of an empty box into 0. An invalid server has a count of 0.
    const int chosen = first ? 0 : std::clamp(botNumber_->currentIndex(), 0, count);
    {
        const QSignalBlocker quiet(botNumber_);
        Fill(botNumber_, botview::BotChoices(count));
        botNumber_->setCurrentIndex(chosen);
    }
    // FindBot turns the number within this server into an index into the whole bot list; a
    // negative result means none.
    const int index = chosen < count ? bots_.FindBot(address, chosen) : -1;
    bot_ = index >= 0 ? bots_.GetAt(size_t(index)) : nullptr;
    // Without a bot, the widgets and window_ keep their values, which serve as the settings for
    // the next start.
    if (bot_) {
        options_ = bot_->GetOptions();
        ShowOptions(options_);
        SelectSkin(options_.skin.empty() ? botview::kDefaultSkinEntry : options_.skin);
        window_ = bot_->window;
    }
    // Must follow the change of window_, which decides the selected connection and the reasons in
    // RefreshState.
    RefreshConnections();
    RefreshState();
}

void CRconMIRCView::RefreshConnections() {
    std::vector<CMIRCWindow> windows;
    CMIRCWindow::FindWindows(windows);
    const QSignalBlocker quiet(connection_);
    connection_->clear();
    for (const CMIRCWindow& window : windows) {
        connection_->addItem(Utf8(window.GetTitle()), window.Connection());
        if (window == window_) connection_->setCurrentIndex(connection_->count() - 1);
    }
    // Qt has selected the first item by itself; if window_ is not among the windows found, that
    // would show a connection which is not in use, so the selection is cleared.
    if (connection_->findData(window_.Connection()) < 0) connection_->setCurrentIndex(-1);
}

// Replaces the items but keeps the text. Clearing the box wipes the edit field too, hence the text
// is saved first and put back last, even if no listed channel matches it. A null window gives an
// empty list.
void CRconMIRCView::RefreshChannels() {
    const QString typed = channel_->currentText();
    StringList channels;
    if (!window_.IsNull()) window_.GetChannels(&channels, nullptr);
    const QSignalBlocker quiet(channel_);
    channel_->clear();
    for (const std::string& channel : channels) channel_->addItem(Utf8(channel));
    channel_->setCurrentIndex(-1);
    channel_->setEditText(typed);
}

void CRconMIRCView::RefreshSkins() {
    std::vector<std::string> shown;
    for (int i = 0; i < skin_->count(); ++i) shown.push_back(skin_->itemText(i).toStdString());
    const std::vector<std::string> merged = botview::MergeSkinEntries(shown, botview::FindSkinTitles(workDir_));
    // An unchanged list is left as it is, without disturbing the selection.
    if (merged == shown) return;
    const QString chosen = skin_->currentText();
    const QSignalBlocker quiet(skin_);
    Fill(skin_, merged);
    // Restores the choice by text, as its index may have moved. MatchFixedString alone ignores
    // case, so the second flag is needed for an exact match. If the entry is gone the index
    // becomes -1, which ApplyOptions answers by selecting the default entry.
    skin_->setCurrentIndex(skin_->findText(chosen, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

// Refills the box only when its items differ: this runs on every server
// answer.
static void ShowItems(QComboBox* box, const QStringList& items, int current) {
    const QSignalBlocker quiet(box);
    bool same = box->count() == items.size();
    // The loop is entered only with equal counts, so both indexes stay in range, and it ends at
    // the first difference.
    for (int i = 0; same && i < items.size(); ++i) same = box->itemText(i) == items[i];
    if (!same) {
        box->clear();
        box->addItems(items);
    }
    // Set even when the items are the same, because the state may have changed or the user may
    // have picked another item.
    box->setCurrentIndex(current);
}

// With a bot, the state box lists its BOTSTATE_COUNT states and selects the current one. Without a
// bot, it lists the reasons that prevent a start: with two reasons, the first is shown and the
// second appears on dropping down; with none, the box is blank.
void CRconMIRCView::RefreshState() {
    const CServerEntry& entry = controller_.GetCurrentServer();
    bool startable = bot_ != nullptr;
    QStringList items;
    if (bot_) {
        startStop_->setText(Utf8(CStringEx::LoadTranslated(kStrStopBot)));
        if (!stateDropped_) {
            for (int i = 0; i < BOTSTATE_COUNT; ++i) items.push_back(Utf8(bot_->GetStateText(i, true)));
            ShowItems(state_, items, bot_->GetStateIndex());
        }
    } else {
        startStop_->setText(Utf8(CStringEx::LoadTranslated(kIdStartStop)));
        const std::vector<unsigned> reasons =
            botview::StartReasons(entry, window_, channel_->currentText().trimmed().toStdString());
        for (const unsigned reason : reasons) items.push_back(Utf8(CStringEx::LoadTranslated(reason)));
        ShowItems(state_, items, reasons.empty() ? -1 : 0);
        // An empty list of reasons is not enough; the server entry must be valid as well, the same
        // condition that StartOrStop checks.
        startable = reasons.empty() && entry.IsValid();
    }
    const botview::Enables enables = botview::EnableRules(bot_ != nullptr, startable, entry.State());
    startStop_->setEnabled(enables.startStop);
    for (QWidget* control : std::initializer_list<QWidget*>{extraSpaces_, showFrags_, showDeaths_, showEfficiency_, nameLength_})
        control->setEnabled(enables.display);
    connection_->setEnabled(enables.windowAndChannel);
    channel_->setEnabled(enables.windowAndChannel);
    showChat_->setEnabled(enables.chat);
    showTeamChat_->setEnabled(enables.chat);
    protect_->setEnabled(enables.protectLogAddress);
}

// Reads all the widgets into a new set of options, stores what differs from stored_, and passes
// the set to the chosen bot, if any.
void CRconMIRCView::ApplyOptions() {
    MIRCBotOptions o;
    o.channel = channel_->currentText().trimmed().toStdString();
    o.showChat = showChat_->isChecked();
    o.showTeamChat = showTeamChat_->isChecked();
    o.extraSpaces = extraSpaces_->isChecked();
    o.showFrags = showFrags_->isChecked();
    o.showDeaths = showDeaths_->isChecked();
    o.showEfficiency = showEfficiency_->isChecked();
    o.protectLogAddress = protect_->isChecked();
    // A box with no selection has index -1, which counts as 0 and so gives kMinNameLength.
    o.maxNameLength = std::max(nameLength_->currentIndex(), 0) + botview::kMinNameLength;
    std::string skinEntry;
    if (skin_->currentIndex() < 0)
        SelectSkin(botview::kDefaultSkinEntry);
    else
        skinEntry = skin_->currentText().toStdString();
    o.skin = botview::SkinOfEntry(skinEntry);
    // Only what changed here: another copy of the program may have changed
    // other options since they were read.
    const botview::StoredOptions now{o, skinEntry.empty() ? stored_.skinEntry : skinEntry};
    // Needs the old stored_ as the base for the comparison, so stored_ may be replaced only after
    // this call.
    botview::StoreOptions(now, &stored_);
    stored_ = now;
    options_ = o;
    // The bot is left alone when its options are already equal, for instance when the channel
    // field loses focus without an edit.
    if (bot_ && !(bot_->GetOptions() == options_)) bot_->SetOptions(options_);
}

void CRconMIRCView::StartOrStop() {
    // Returns at once without using bot_ again; the page picks its bot anew when OnEvent handles
    // the bot list's event.
    if (bot_) {
        bots_.RemoveBot(bot_);
        return;
    }
    CServerEntry& entry = controller_.GetCurrentServer();
    if (!entry.IsValid()) return;
    // Brings options_ up to date with the widgets before they are handed to the new bot.
    ApplyOptions();
    bots_.AddBot(&entry.State(), window_, options_);
}

// The index is a bot state, since RefreshState lists the states in index order. Without a bot the
// items are only reasons, and picking one changes nothing. The refresh then shows the state the
// bot really has.
void CRconMIRCView::ChooseState(int index) {
    if (bot_) bot_->SetState(index);
    RefreshState();
}

// Looks the bots up again when the page is shown, keeping the chosen number where it still exists.
void CRconMIRCView::OnActivateView(bool active) {
    if (active) RefreshBotChoice(false);
}

void CRconMIRCView::OnEvent(int sourceId, intptr_t a, intptr_t) {
    switch (sourceId) {
        case kEventRcvRconData: RefreshState(); break;
        case kEventServer:
            // A replaced server makes the old bot number meaningless, so the choice starts again
            // at the first bot. Other changes refresh only the state, and a value of 0 is ignored.
            if ((uint32_t(a) & kServerChangeReplaced) != 0)
                RefreshBotChoice(true);
            else if (a != 0)
                RefreshState();
            break;
        case kEventMIRCBot:
            // With 0 the choice is looked up again, which renews bot_ and the number list; other
            // values need only the state refreshed.
            if (a == 0)
                RefreshBotChoice(false);
            else
                RefreshState();
            break;
        default: break;
    }
}

// The reverse of ApplyOptions, except for the skin: callers select that through SelectSkin, as it
// depends on the entries in the list.
void CRconMIRCView::ShowOptions(const MIRCBotOptions& o) {
    channel_->setEditText(Utf8(o.channel));
    showChat_->setChecked(o.showChat);
    showTeamChat_->setChecked(o.showTeamChat);
    extraSpaces_->setChecked(o.extraSpaces);
    showFrags_->setChecked(o.showFrags);
    showDeaths_->setChecked(o.showDeaths);
    showEfficiency_->setChecked(o.showEfficiency);
    protect_->setChecked(o.protectLogAddress);
    nameLength_->setCurrentIndex(o.maxNameLength - botview::kMinNameLength);
}

// Selects the entry by its exact text, case included; an entry that is not listed leaves the
// selection unchanged.
void CRconMIRCView::SelectSkin(const std::string& entry) {
    const int index = skin_->findText(Utf8(entry), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0) skin_->setCurrentIndex(index);
}
