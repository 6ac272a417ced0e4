/*
 * Shows the current server's cached console lines, each turned into text and colours by
 * FormatConsoleLine, and sends what is typed through the controller. A line that arrives is
 * appended on its own, while a change of the RCON settings clears the log and fills it again from
 * the cache. entryLines_ ties log and cache together: it holds how many log lines each cache line
 * took, so the right number can go from the top once the cache has dropped some. Events that come
 * while the widget is hidden are ignored, and OnActivateView makes up for them with a change of
 * everything.
 */
#include "views/RconConsoleView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "engine/ServerController.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerState.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"
#include "ui/text/LogCtrl.h"
#include "views/ConsoleHistory.h"
#include "views/ConsoleLineFormatter.h"

namespace {

constexpr char kSettings[] = "Settings";
constexpr int kCommandMinChars = 16;

// The length comes from the string, so a null byte inside it does not end the text.
QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

// The order here is the order of the buttons, and options_ uses the same index. The last field
// counts while the setting has no stored value: dates start shown, empty lines start hidden.
const std::array<CRconConsoleView::Option, 6> CRconConsoleView::kOptions = {{
    {32821, "D", "RconShowDateTime", 1},
    {32822, "E", "RconShowEmptyLines", 0},
    {31823, "C", "RconTranslateLog", 0},
    {32832, "F", "RconHideFeedback", 0},
    {32833, "A", "RconHideAutomaticMessages", 0},
    {32834, "*", "RconHideRconPassword", 1},
}};

CRconConsoleView::CRconConsoleView(CServerController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      log_(new CLogCtrl(this)),
      command_(new QComboBox(this)),
      send_(new QPushButton(this)),
      complete_(new QPushButton(this)) {
    setObjectName(QStringLiteral("CRconConsoleView"));
    SetControlId(log_, kIdLog);
    SetControlId(command_, kIdCommand);
    SetControlId(send_, kIdSend, QStringLiteral("!Send"));
    SetControlId(complete_, kIdComplete, QStringLiteral("!Complete"));
    log_->Init(true);
    KeepLinesInSight(log_, log_->GetLineHeight());
    if (QToolButton* scroll = log_->AutoScrollButton()) {
        SetControlId(scroll, kIdAutoScroll);
        scroll->setToolTip(Utf8(CStringEx::LoadTranslated(kIdAutoScroll)));
    }
    command_->setEditable(true);
    command_->setInsertPolicy(QComboBox::NoInsert);
    // The box takes the room the page has; a long command in the history
    // must not widen the page past its window.
    command_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    command_->setMinimumContentsLength(kCommandMinChars);
    command_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The filter on the edit field gets Tab and Enter before the box or the focus handling does;
    // the one on the popup's list gets Delete.
    command_->lineEdit()->installEventFilter(this);
    command_->view()->installEventFilter(this);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(command_, 1);
    bottom->addWidget(send_);
    bottom->addWidget(complete_);
    for (size_t i = 0; i < kOptions.size(); ++i) {
        const Option& option = kOptions[i];
        options_[i] = MakeToolTipButton(this, option.id, QString::fromLatin1(option.letter));
        bottom->addWidget(options_[i]);
        // The reference points into the static kOptions, not at a copy local to the loop, so it is
        // still valid when the click comes.
        connect(options_[i], &QToolButton::clicked, this, [this, &option] { ToggleOption(option); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(log_, 1);
    layout->addLayout(bottom);
    TranslateDialog(this, 0);
    ReadOptionStates();
    for (const std::string& item : ConsoleHistory::Load()) command_->addItem(Utf8(item));
    // Qt selects the first item added to an empty box; -1 undoes that, so the command box starts
    // empty.
    command_->setCurrentIndex(-1);

    connect(send_, &QPushButton::clicked, this, &CRconConsoleView::Send);
    connect(complete_, &QPushButton::clicked, this, &CRconConsoleView::Complete);
    controller_.rconDataSource.Connect(this, "CRconConsoleView::CRconConsoleView");
    controller_.serverSource.Connect(this, "CRconConsoleView::CRconConsoleView", true);
}

// Done before the members go, so no event reaches a half-destroyed page.
CRconConsoleView::~CRconConsoleView() { DisconnectAll(); }

QToolButton* CRconConsoleView::OptionButton(int id) const {
    for (size_t i = 0; i < kOptions.size(); ++i)
        if (kOptions[i].id == id) return options_[i];
    return nullptr;
}

void CRconConsoleView::ReadOptionStates() {
    // setChecked does not emit clicked, so showing the stored states never runs ToggleOption.
    for (size_t i = 0; i < kOptions.size(); ++i)
        options_[i]->setChecked(CRegistrySettings::ReadDword(kSettings, kOptions[i].value, kOptions[i].def) != 0);
}

// Flips the stored value, not the button's state: with RconShowEmptyLines unset it reads 0, so the
// first click writes 1. The value must be written before the change is fired, since listeners read
// the settings again.
void CRconConsoleView::ToggleOption(const Option& option) {
    const bool on = CRegistrySettings::ReadDword(kSettings, option.value, option.def) != 0;
    CRegistrySettings::WriteDword(kSettings, option.value, on ? 0 : 1);
    controller_.serverSource.Fire(this, kServerChangeRconSettings, 0);
}

// Records the text in the history, refills the box from the list Record returns and puts the text
// back before sending. It ends up selected, so Enter sends it again and typing replaces it.
void CRconConsoleView::Send() {
    const std::string text = command_->currentText().toStdString();
    command_->lineEdit()->selectAll();
    const std::vector<std::string> items = ConsoleHistory::Record(text);
    {
        // Clearing and refilling change the box's index and text; blocked, this is not signalled
        // as if the user had done it.
        const QSignalBlocker quiet(command_);
        command_->clear();
        for (const std::string& item : items) command_->addItem(Utf8(item));
        command_->setEditText(Utf8(text));
    }
    // Setting the text dropped the earlier selection.
    command_->lineEdit()->selectAll();
    controller_.SendRconToCurrentServer(text, 0, 0);
}

// Sends the text with a tab behind it, so "sta" goes out as "sta\t". Box and history stay as they
// are.
void CRconConsoleView::Complete() {
    controller_.SendRconToCurrentServer(command_->currentText().toStdString() + "\t", 0, 0);
}

// Pushes exactly one count for each cache line, even when the formatter shows nothing: a hidden
// line counts 0, a one-line entry with a one-line cut note counts 2. Without the zeros
// DropEntriesGone would remove the wrong lines.
void CRconConsoleView::Append(const CServerLogLine& line, bool redraw) {
    const int before = log_->Buffer().GetLineCount();
    const ConsoleOptions options = ConsoleOptions::Read();
    const std::optional<ConsoleLine> shown = FormatConsoleLine(line, options);
    if (shown) {
        log_->AppendText(shown->text, shown->textColor, shown->bkColor, redraw, shown->lineData, shown->ranges);
        if (shown->cutBytes > 0) {
            // In the form of the program's own notes, which a server's text cannot take.
            const CServerLogLine note(line.time, RLK_NOTE,
                                      CStringEx::FormatTranslated(kStrCut, unsigned(shown->cutBytes)), kStateNone, 0);
            if (const std::optional<ConsoleLine> cut = FormatConsoleLine(note, options))
                log_->AppendText(cut->text, cut->textColor, cut->bkColor, redraw, cut->lineData, cut->ranges);
        }
    }
    entryLines_.push_back(log_->Buffer().GetLineCount() - before);
}

// Compares numbers only and takes the oldest entries as the ones dropped. With 502 entries noted
// and 500 cached, two go; if they took 1 and 0 log lines, one line is removed. Without a valid
// server or RCON data nothing counts as kept.
void CRconConsoleView::DropEntriesGone() {
    const CServerEntry& entry = controller_.GetCurrentServer();
    const CServerRconData* rcon = entry.IsValid() ? entry.State().RconIfAny() : nullptr;
    const size_t kept = rcon ? rcon->GetCount() : 0;
    int lines = 0;
    for (; entryLines_.size() > kept; entryLines_.pop_front()) lines += entryLines_.front();
    log_->RemoveFirstLines(lines);
}

void CRconConsoleView::Rebuild() {
    // Asked before Clear, which would lose the position; Refresh needs it at the end.
    const bool atEnd = log_->IsCursorAtEnd();
    log_->Clear(false);
    entryLines_.clear();
    const CServerEntry& entry = controller_.GetCurrentServer();
    if (const CServerRconData* rcon = entry.IsValid() ? entry.State().RconIfAny() : nullptr) {
        const auto& lines = rcon->Lines();
        // Only the last line asks for a redraw, so a long cache is not painted line by line.
        for (size_t i = 0; i < lines.size(); ++i) Append(lines[i], i + 1 == lines.size());
    }
    log_->Refresh(atEnd);
}

// OnEvent still tests isVisible, so the page must already be shown when this is called, or it does
// not catch up.
void CRconConsoleView::OnActivateView(bool active) {
    if (active) OnEvent(kEventServer, kServerChangeAll, 0);
}

// What a holds depends on the source: a pointer to the new line for kEventRcvRconData, a mask of
// changes for kEventServer.
void CRconConsoleView::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (!isVisible()) return;
    if (sourceId == kEventRcvRconData) {
        const auto* line = reinterpret_cast<const CServerLogLine*>(a);
        if (!line) return;
        const bool atEnd = log_->IsCursorAtEnd();
        // The entry must be counted before DropEntriesGone compares with the cache. Both run
        // without a redraw, and one Refresh then shows the result.
        Append(*line, false);
        DropEntriesGone();
        log_->Refresh(atEnd);
    } else if (sourceId == kEventServer && (uint32_t(a) & kServerChangeRconSettings) != 0) {
        ReadOptionStates();
        Rebuild();
    }
}

bool CRconConsoleView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a plain Tab completes; with Shift it still moves the focus.
        if (watched == command_->lineEdit() && key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            Complete();
            return true;
        }
        // Returning true ends the key here, so keyPressEvent does not send the command a second
        // time.
        if (watched == command_->lineEdit() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            Send();
            return true;
        }
        // Forgets the highlighted command in the stored history and in the box. The highlight
        // stays on the same row, or moves to the new last one: deleting row 2 of three leaves two,
        // and min(2, 1) gives row 1.
        if (watched == command_->view() && key->key() == Qt::Key_Delete) {
            const int row = command_->view()->currentIndex().row();
            if (row >= 0) {
                ConsoleHistory::Forget(command_->itemText(row).toStdString());
                command_->removeItem(row);
                if (command_->count() > 0)
                    command_->view()->setCurrentIndex(command_->model()->index(std::min(row, command_->count() - 1), 0));
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Catches an Enter that the focused child left unhandled.
void CRconConsoleView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Send();
        return;
    }
    QWidget::keyPressEvent(event);
}
