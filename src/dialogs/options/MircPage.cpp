/*
 * Edits the mIRC settings: three messages, the channels they go to, a nick change and extra
 * commands. The values pass through values_: ReadValues loads it, ShowFields copies it to the
 * controls, TakeFields copies the controls back, and Apply writes it as it stands. TakeFields
 * therefore has to run before Apply, or typed text is not stored. Clicks on check boxes and radio
 * buttons go through Enable, and the Default buttons through SetDefault; both take the fields
 * before they do anything else.
 */
#include "dialogs/options/MircPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"

namespace {

enum : int {
    kGroupId = 11260,
    kChannelsId = 11244,
    kChannelsLabelId = 11261,
    kNickEnableId = 11254,
    kNickId = 11255,
    kExtraConnectEnableId = 11252,
    kExtraConnectId = 1009,
    kExtraReturnEnableId = 11253,
    kExtraReturnId = 1010,
    kExtraReturnLabelId = 11262,
};

struct MessageIds {
    int enable;
    const char* enableText;
    int edit;
    int reset;
    unsigned defaultText;
};
// The position is used as the Message value and as the index into messages_, so the order has to
// stay away, connect, return, as in the enabled arrays below.
constexpr MessageIds kMessages[] = {
    {11245, "!Away Message", 11241, 11574, options::MircValues::kStrAwayMsg},
    {11247, "!Connect Message", 11246, 11375, options::MircValues::kStrConnectMsg},
    {11249, "!Return Message", 11248, 11376, options::MircValues::kStrReturnMsg},
};
// The position becomes the button's id and is stored as channelType: 0 for all channels, 1 for the
// listed ones, 2 for all but the listed ones. Reordering the rows would change the meaning of
// stored settings.
constexpr std::pair<int, const char*> kChannelTypes[] = {
    {11243, "!Post to all channels (Please keep your list short to prevent SPAM)"},
    {11250, "!Send to these channels:"},
    {11251, "!Don't send to these channels:"},
};

QPlainTextEdit* CommandsEdit(QWidget* parent, int id) {
    auto* edit = new QPlainTextEdit(parent);
    SetControlId(edit, id);
    edit->setTabChangesFocus(true);
    // Room for three lines plus the frame and a small margin: a line spacing of 15 and a frame
    // width of 1 give 45 + 2 + 8 = 55 pixels.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 2 * edit->frameWidth() + 8);
    return edit;
}

QString Shown(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CCfg4PropertyPage::CCfg4PropertyPage(const OptionsServices& services, QWidget* parent)
    : COptionsPage(kPageId, services, parent),
      channelType_(new QButtonGroup(this)),
      channels_(Edit(kChannelsId)),
      nickEnable_(Check(kNickEnableId, "!Change Nick to")),
      nick_(Edit(kNickId)),
      extraConnectEnable_(Check(kExtraConnectEnableId, "!Extra mIRC Commands on connect:")),
      extraConnect_(CommandsEdit(this, kExtraConnectId)),
      extraReturnEnable_(Check(kExtraReturnEnableId, "!Extra mIRC Commands on return:")),
      extraReturn_(CommandsEdit(this, kExtraReturnId)) {
    QGroupBox* group = Group(kGroupId, "!mIRC (v5.9+)");
    auto* messages = new QGridLayout;
    for (size_t i = 0; i < messages_.size(); ++i) {
        const MessageIds& ids = kMessages[i];
        MessageControls& m = messages_[i];
        m.enable = Check(ids.enable, ids.enableText);
        m.edit = Edit(ids.edit);
        m.reset = new QPushButton(this);
        SetControlId(m.reset, ids.reset, QStringLiteral("!Default"));
        // The texts are long: each edit has a line of its own.
        messages->addWidget(m.enable, int(2 * i), 0);
        // Message i takes grid rows 2i and 2i + 1: for i = 1 the check box and button are in row
        // 2, and the edit spans both columns of row 3.
        messages->addWidget(m.reset, int(2 * i), 1, Qt::AlignRight);
        messages->addWidget(m.edit, int(2 * i + 1), 0, 1, 2);
        // i is captured by value, since the loop variable is gone by the time the button is
        // clicked.
        connect(m.reset, &QPushButton::clicked, this, [this, i] { SetDefault(Message(i)); });
    }

    auto* channelLayout = new QVBoxLayout;
    for (size_t i = 0; i < std::size(kChannelTypes); ++i) {
        auto* radio = new QRadioButton(this);
        SetControlId(radio, kChannelTypes[i].first, QString::fromUtf8(kChannelTypes[i].second));
        // The long first text widens the page rather than being cut.
        radio->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        // The explicit id replaces the negative one Qt would assign. ShowFields finds the button
        // by it, and TakeFields stores it.
        channelType_->addButton(radio, int(i));
        channelLayout->addWidget(radio);
    }
    auto* channelRow = new QHBoxLayout;
    // The left margin indents the channel list below the radio buttons it belongs to.
    channelRow->setContentsMargins(20, 0, 0, 0);
    channelRow->addWidget(channels_, 1);
    channelRow->addWidget(Label(kChannelsLabelId, "!(Channel list seperated by comma)", channels_));
    channelLayout->addLayout(channelRow);

    auto* nickRow = new QHBoxLayout;
    nickRow->addWidget(nickEnable_);
    nickRow->addWidget(nick_, 1);

    auto* returnRow = new QHBoxLayout;
    returnRow->addWidget(extraReturnEnable_);
    returnRow->addWidget(Label(kExtraReturnLabelId, "!(v6.0+)"));
    returnRow->addStretch();

    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(messages);
    groupLayout->addLayout(channelLayout);
    groupLayout->addLayout(nickRow);
    groupLayout->addWidget(extraConnectEnable_);
    groupLayout->addWidget(extraConnect_);
    groupLayout->addLayout(returnRow);
    groupLayout->addWidget(extraReturn_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    // The button exists only when a callback for it was supplied.
    if (services.showIrcConnections) {
        connections_ = new QPushButton(this);
        SetControlId(connections_, kConnectionsId, QStringLiteral("!Connections..."));
        connect(connections_, &QPushButton::clicked, this, [this] { services_.showIrcConnections(this); });
        layout->addWidget(connections_, 0, Qt::AlignRight);
    }
    layout->addStretch();

    // clicked comes from the user and not from setChecked, so ShowFields can set the boxes without
    // marking the page as modified.
    for (const MessageControls& m : messages_) connect(m.enable, &QCheckBox::clicked, this, &CCfg4PropertyPage::Enable);
    for (QCheckBox* check : {nickEnable_, extraConnectEnable_, extraReturnEnable_})
        connect(check, &QCheckBox::clicked, this, &CCfg4PropertyPage::Enable);
    connect(channelType_, &QButtonGroup::idClicked, this, &CCfg4PropertyPage::Enable);
    for (const MessageControls& m : messages_) MarkOnChange(m.edit);
    for (QLineEdit* edit : {channels_, nick_}) MarkOnChange(edit);
    for (QPlainTextEdit* edit : {extraConnect_, extraReturn_})
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit] {
            // textChanged also fires when ShowFields calls setPlainText. The focus test tells
            // typing from such a refill.
            if (edit->hasFocus()) MarkModified();
        });
}

// Gives a reference into values_, so the same call serves for reading and for assigning. Any value
// other than kAway and kConnect selects the return message.
std::string& CCfg4PropertyPage::Text(Message m) {
    return m == kAway ? values_.awayMsg : m == kConnect ? values_.connectMsg : values_.returnMsg;
}

void CCfg4PropertyPage::ReadValues() {
    values_.Read();
    ShowFields();
}

void CCfg4PropertyPage::ShowFields() {
    const bool enabled[] = {values_.awayMsgEnable, values_.connectMsgEnable, values_.returnMsgEnable};
    for (size_t i = 0; i < messages_.size(); ++i) {
        messages_[i].enable->setChecked(enabled[i]);
        messages_[i].edit->setText(Shown(Text(Message(i))));
        // setText leaves the cursor at the end, which would scroll a long message to its tail;
        // this shows its beginning.
        messages_[i].edit->setCursorPosition(0);
    }
    // A stored type without a button, such as 3, leaves the radio buttons as they are.
    if (QAbstractButton* radio = channelType_->button(int(values_.channelType))) radio->setChecked(true);
    // The edit shows a converted form of the list. TakeFields converts back with StoredChannels,
    // so the two calls have to stay a pair.
    channels_->setText(Shown(options::MircValues::ShownChannels(values_.channelList)));
    nickEnable_->setChecked(values_.nickEnable);
    nick_->setText(Shown(values_.nick));
    extraConnectEnable_->setChecked(values_.extraConnectEnable);
    extraConnect_->setPlainText(Shown(values_.extraConnect));
    extraReturnEnable_->setChecked(values_.extraReturnEnable);
    extraReturn_->setPlainText(Shown(values_.extraReturn));
    EnableControls();
}

// Goes by values_ and not by the controls, so after a click TakeFields has to run first.
void CCfg4PropertyPage::EnableControls() {
    const bool enabled[] = {values_.awayMsgEnable, values_.connectMsgEnable, values_.returnMsgEnable};
    for (size_t i = 0; i < messages_.size(); ++i) {
        messages_[i].edit->setEnabled(enabled[i]);
        messages_[i].reset->setEnabled(enabled[i]);
    }
    channels_->setEnabled(values_.ChannelListEnabled());
    nick_->setEnabled(values_.nickEnable);
    extraConnect_->setEnabled(values_.extraConnectEnable);
    extraReturn_->setEnabled(values_.extraReturnEnable);
}

// Takes the disabled edits too, so switching an option off keeps its text. Nothing is refused, and
// the result is true in each case.
bool CCfg4PropertyPage::TakeFields() {
    values_.awayMsgEnable = messages_[kAway].enable->isChecked();
    values_.connectMsgEnable = messages_[kConnect].enable->isChecked();
    values_.returnMsgEnable = messages_[kReturn].enable->isChecked();
    for (size_t i = 0; i < messages_.size(); ++i) Text(Message(i)) = messages_[i].edit->text().toStdString();
    // checkedId is -1 while no radio button is checked; the type read earlier is then kept instead
    // of being turned into a huge unsigned number.
    if (channelType_->checkedId() >= 0) values_.channelType = uint32_t(channelType_->checkedId());
    values_.channelList = options::MircValues::StoredChannels(channels_->text().toStdString());
    values_.nickEnable = nickEnable_->isChecked();
    values_.nick = nick_->text().toStdString();
    values_.extraConnectEnable = extraConnectEnable_->isChecked();
    values_.extraConnect = extraConnect_->toPlainText().toStdString();
    values_.extraReturnEnable = extraReturnEnable_->isChecked();
    values_.extraReturn = extraReturn_->toPlainText().toStdString();
    return true;
}

void CCfg4PropertyPage::Apply() { values_.Write(); }

void CCfg4PropertyPage::Enable() {
    TakeFields();
    EnableControls();
    MarkModified();
}

void CCfg4PropertyPage::SetDefault(Message m) {
    // Has to come first: ShowFields refills all the controls from values_, so text typed elsewhere
    // would be lost. Run after the assignment, it would replace the default with the old text.
    TakeFields();
    Text(m) = CStringEx::LoadTranslated(kMessages[m].defaultText);
    ShowFields();
    // The new text comes from code and not from typing, so the page is marked here explicitly.
    MarkModified();
}
