#pragma once
// The "mIRC" page: the away, connect and return messages, the channels they
// go to, the nick change and the extra commands sent through the program's
// IRC connections on joining a server and on returning.
#include <array>

#include "dialogs/options/MircValues.h"
#include "dialogs/options/OptionsPage.h"

class QButtonGroup;
class QPlainTextEdit;
class QPushButton;

class CCfg4PropertyPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1158;
    static constexpr int kConnectionsId = 63180;
    enum Message : int { kAway, kConnect, kReturn };
    explicit CCfg4PropertyPage(const OptionsServices& services, QWidget* parent = nullptr);

    bool TakeFields() override;
    void Apply() override;

    QCheckBox* MessageEnable(Message m) const { return messages_[m].enable; }
    QLineEdit* MessageEdit(Message m) const { return messages_[m].edit; }
    QPushButton* MessageDefault(Message m) const { return messages_[m].reset; }
    QButtonGroup* ChannelType() const { return channelType_; }
    QLineEdit* Channels() const { return channels_; }
    QCheckBox* NickEnable() const { return nickEnable_; }
    QLineEdit* Nick() const { return nick_; }
    QCheckBox* ExtraConnectEnable() const { return extraConnectEnable_; }
    QPlainTextEdit* ExtraConnect() const { return extraConnect_; }
    QCheckBox* ExtraReturnEnable() const { return extraReturnEnable_; }
    QPlainTextEdit* ExtraReturn() const { return extraReturn_; }
    // Null when the program has no IRC connections dialog.
    QPushButton* Connections() const { return connections_; }

protected:
    void ReadValues() override;

private:
    struct MessageControls {
        QCheckBox* enable;
        QLineEdit* edit;
        QPushButton* reset;
    };
    void ShowFields();
    // The enable rule on the values taken.
    void EnableControls();
    void Enable();
    void SetDefault(Message m);
    std::string& Text(Message m);

    options::MircValues values_;
    std::array<MessageControls, 3> messages_{};
    QButtonGroup* channelType_;
    QLineEdit* channels_;
    QCheckBox* nickEnable_;
    QLineEdit* nick_;
    QCheckBox* extraConnectEnable_;
    QPlainTextEdit* extraConnect_;
    QCheckBox* extraReturnEnable_;
    QPlainTextEdit* extraReturn_;
    QPushButton* connections_ = nullptr;
};
