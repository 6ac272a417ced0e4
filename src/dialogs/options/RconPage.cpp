/*
 * Edits the Rcon settings through one number field and five check boxes. ReadValues loads values_
 * and fills the controls, TakeFields checks the number and copies the controls back, and Apply
 * writes values_. Apply looks at no control, so TakeFields has to succeed first for new input to
 * be stored.
 */
#include "dialogs/options/RconPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

enum : int {
    kGroupId = 11353,
    kCacheId = 11060,
    kCacheLabelId = 11354,
    kEntriesLabelId = 11355,
    kAutoAdminCommandId = 1072,
    kSaveLogId = 1452,
    kSaveLogChatId = 1053,
    kSaveLogBotFailId = 1455,
    kSaveLogBotId = 1456,
    kStrWholeNumber = 62941,
};

// The flags' members in the order of the check boxes.
constexpr bool options::RconValues::*kFlags[] = {
    &options::RconValues::autoAdminCommand, &options::RconValues::saveLog, &options::RconValues::saveLogChat,
    &options::RconValues::saveLogBotFail, &options::RconValues::saveLogBot};

}  // namespace

CCfg6PropertyPage::CCfg6PropertyPage(const OptionsServices& services, QWidget* parent)
    : COptionsPage(kPageId, services, parent), cache_(NumberEdit(kCacheId)) {
    // Same order as kFlags, because the two are paired by index: flags_[1] belongs to saveLog. The
    // loops run to flags_.size(), so a further box needs a further kFlags entry. "&&" in a text
    // shows as a single ampersand.
    flags_ = {Check(kAutoAdminCommandId, "!Automatically set \"admin_command\" before Admin-Mod commands."),
              Check(kSaveLogId, "!Save Server Log (QVOXDir\\logs\\<SERVERADDR>\\*.log)"),
              Check(kSaveLogChatId, "!Save Server Chat (*.chat.log)"),
              Check(kSaveLogBotFailId, "!Save log lines the mIRC bot doesn't know (*.botfail.log)"),
              Check(kSaveLogBotId, "!Generate mIRC Bot log (*.bot.log && *.bot.html)")};
    QGroupBox* group = Group(kGroupId, "!Rcon");
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(
        NumberRow(Label(kCacheLabelId, "!Cache size:", cache_), cache_, Label(kEntriesLabelId, "!entries.")));
    for (QCheckBox* flag : flags_) {
        groupLayout->addWidget(flag);
        MarkOnChange(flag);
    }
    MarkOnChange(cache_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    // Takes the spare height, which keeps the group at the top.
    layout->addStretch();
}

void CCfg6PropertyPage::ReadValues() {
    values_.Read();
    cache_->setText(QString::number(values_.cache));
    for (size_t i = 0; i < flags_.size(); ++i) flags_[i]->setChecked(values_.*kFlags[i]);
}

bool CCfg6PropertyPage::TakeFields() {
    const std::optional<uint32_t> cache = options::ParseWholeNumber(cache_->text().toStdString());
    // Leaves before values_ is touched, so refused text changes nothing. A number below kMinCache,
    // such as 5, does pass here; Write then skips it.
    if (!cache) return RefuseNumber(cache_, kStrWholeNumber);
    values_.cache = *cache;
    for (size_t i = 0; i < flags_.size(); ++i) values_.*kFlags[i] = flags_[i]->isChecked();
    return true;
}

void CCfg6PropertyPage::Apply() { values_.Write(); }
