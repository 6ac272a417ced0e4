/*
 * Shows the current server's chat in a log control and sends a typed message in the chosen form.
 * Refresh rebuilds the form box and the whole text from the server's state; it runs on activation
 * and, while the page is visible, on the server changes in kRefreshMask. Each box item carries an
 * index into shownForms_, which Send uses to build the command, so the box and the vector must be
 * refilled together.
 */
#include "views/RconChatView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "engine/ServerController.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "model/ServerChange.h"
#include "model/ServerState.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"
#include "ui/text/LogCtrl.h"

namespace {

// What a refresh follows: RCON text, RCON settings, game kind and RCON lists.
constexpr uint32_t kRefreshMask =
    kServerChangeRconText | kServerChangeRconSettings | kServerChangeGameKind | kServerChangeRconLists;

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

CRconChatView::CRconChatView(CServerController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      log_(new CLogCtrl(this)),
      forms_(new QComboBox(this)),
      message_(new QLineEdit(this)),
      send_(new QPushButton(this)) {
    setObjectName(QStringLiteral("CRconChatView"));
    SetControlId(log_, kIdLog);
    SetControlId(forms_, kIdForm);
    SetControlId(message_, kIdMessage);
    SetControlId(send_, kIdSend, QStringLiteral("!Send"));
    log_->Init(true);
    KeepLinesInSight(log_, log_->GetLineHeight());
    if (QToolButton* scroll = log_->AutoScrollButton()) {
        SetControlId(scroll, kIdAutoScroll);
        scroll->setToolTip(Utf8(CStringEx::LoadTranslated(kIdAutoScroll)));
    }
    forms_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(forms_);
    bottom->addWidget(message_, 1);
    bottom->addWidget(send_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(log_, 1);
    layout->addLayout(bottom);
    TranslateDialog(this, 0);

    connect(send_, &QPushButton::clicked, this, &CRconChatView::Send);
    controller_.serverSource.Connect(this, "CRconChatView::CRconChatView");
}

CRconChatView::~CRconChatView() { DisconnectAll(); }

void CRconChatView::Refresh() {
    const bool showTime = CRegistrySettings::ReadDword("Settings", "RconShowDateTime", 1) != 0;
    // Read before Clear empties the log; log_->Refresh gets it once the new text is in.
    const bool atEnd = log_->IsCursorAtEnd();
    const CServerEntry& entry = controller_.GetCurrentServer();
    // Empty values for when there is no valid server or no RCON data, so the same build calls run
    // and leave an empty page.
    static const CAddOnList kNoAddOns;
    static const CPlayerStore kNoPlayers;
    static const std::vector<CServerLogLine> kNoLines;
    const CServerState* state = entry.IsValid() ? &entry.State() : nullptr;

    // The choice is remembered by its label, since its index can shift when add-ons or players
    // change.
    const std::string chosen = forms_->currentText().toStdString();
    shownForms_ = BuildChatForms(state ? state->info.addOns : kNoAddOns, state ? state->players : kNoPlayers);
    {
        // Keeps the box from signalling index changes while it is empty or half filled; the block
        // ends with this scope.
        const QSignalBlocker quiet(forms_);
        forms_->clear();
        for (size_t i = 0; i < shownForms_.size(); ++i) forms_->addItem(Utf8(shownForms_[i].label), int(i));
        forms_->setCurrentIndex(shownForms_.empty() ? -1 : int(ChooseChatForm(shownForms_, chosen)));
    }

    log_->Clear(false);
    const CServerRconData* rcon = state ? state->RconIfAny() : nullptr;
    // Rules count only once received; with a zero stamp BuildChatText gets null instead of an
    // empty list.
    const CRuleList* rules = state && state->rulesTime.Value() != 0 ? &state->rules : nullptr;
    for (const ChatTextLine& line :
         BuildChatText(state ? state->GetGameKind() : 0, rcon ? rcon->Lines() : kNoLines, rules, showTime))
        log_->AppendText(line.text, line.color, kDefaultColor, false);
    log_->Refresh(atEnd);
}

void CRconChatView::Send() {
    const std::string message = message_->text().toStdString();
    // The message stays in the field but selected, so it can be sent again or replaced by typing.
    message_->selectAll();
    const QVariant data = forms_->currentData();
    // An empty box has no current data, so nothing is sent without a form.
    if (!data.isValid()) return;
    const int index = data.toInt();
    if (index < 0 || size_t(index) >= shownForms_.size()) return;
    controller_.SendRconToCurrentServer(ChatCommand(shownForms_[size_t(index)], message), 1, 0);
}

void CRconChatView::OnActivateView(bool) { Refresh(); }

void CRconChatView::OnEvent(int sourceId, intptr_t a, intptr_t) {
    // A hidden page skips the work, as OnActivateView refreshes it regardless of what it missed.
    if (sourceId == kEventServer && (uint32_t(a) & kRefreshMask) != 0 && isVisible()) Refresh();
}

// Enter anywhere in the page; the edit passes it on.
void CRconChatView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Send();
        return;
    }
    QWidget::keyPressEvent(event);
}
