/*
 * Runs a packet capture for as long as the dialog is open and shows the traffic seen per game.
 * source_ is started on queue_, one timer moves a limited batch from the queue into drain_, and a
 * slower refresh on the other timer writes drain_'s counts into the list's rows. Row numbers and
 * count indexes are the same, so both follow the order of the game table. Timers are disconnected
 * and the source stopped as soon as the dialog is done, whatever the result.
 */
#include "dialogs/ServerCaptureDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <QVBoxLayout>

#include "config/games/GameDef.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/Translator.h"
#include "platform/Clock.h"
#include "ui/ControlIds.h"
#include "ui/GameIconProvider.h"
#include "ui/WindowTranslator.h"
#include "ui/list/ColorListView.h"

namespace {

enum : int { kOkId = 1, kCancelId = 2, kIconSize = 16 };

struct ColumnSpec {
    unsigned title;
    int format;
    int width;
};
// "Type", "Count", "Pkt Count", "Traffic", "Ø Bandwidth".
constexpr ColumnSpec kColumns[] = {
    {64322, kFormatLeft, 100}, {64556, kFormatRight, 50}, {64557, kFormatRight, 75},
    {64558, kFormatRight, 75}, {64559, kFormatRight, 85},
};

}  // namespace

// Members are set in the order the class declares them: drain_ takes listIndex_, so the temporary
// list has to be added first. Without addTempList the index is -1 and no capture is started, here
// or in SelectInterface. services is kept by reference and must outlive the dialog.
CServerCaptureDlg::CServerCaptureDlg(const ServerCaptureServices& services, QWidget* parent)
    : QDialog(parent),
      services_(services),
      listIndex_(services.addTempList ? services.addTempList() : -1),
      drain_(services.query, listIndex_, size_t(services.games.count)),
      source_(services.pcap),
      startTick_(services.clock.TickMs()),
      list_(new CColorListView(this)),
      interfaces_(new QComboBox(this)) {
    SetControlId(this, kDialogId, QStringLiteral("!Server Capture"));
    SetControlId(list_, kListId);
    int column = 0;
    for (const ColumnSpec& spec : kColumns)
        list_->InsertColumn(column++, CStringEx::LoadTranslated(spec.title), spec.format, spec.width);
    list_->SetPictureProvider(CGameIconProvider::ListPictures());
    list_->SetSingleSelection(true);
    CColorListDataMembers& rows = list_->Members();
    const std::span<const CGameDef> games = services.games.Defs();
    // Row 0 has a fixed text instead of the Id of games[0], and it exists even when the table is
    // empty; row i above 0 stands for games[i].
    for (size_t i = 0; i < std::max<size_t>(games.size(), 1); ++i) {
        const CGameDef* game = i > 0 ? &games[i] : nullptr;
        rows.InsertItem(int(i), game ? (game->Id ? game->Id : "") : "QVOX LAN Scans");
        // The image carries the address of the table's Id string, not a copy, so the game table
        // has to outlive the rows.
        if (game && game->Icon != 0 && game->Id && *game->Id)
            rows.SetCellImage(int(i), 0,
                              CellImage{kCellImageIcon, reinterpret_cast<uintptr_t>(game->Id), kIconSize, kIconSize, 0});
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), kOkId, QStringLiteral("OK"));
    SetControlId(buttons->button(QDialogButtonBox::Cancel), kCancelId, QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The window's texts are its own, bar this label of a later addition.
    const std::string interfaceText = CTranslator::Global().GetString(kInterfaceLabelId);
    auto* interfaceLabel = new QLabel(QString::fromStdString(interfaceText.empty() ? "Interface:" : interfaceText), this);
    SetControlId(interfaceLabel, kInterfaceLabelId);
    SetControlId(interfaces_, kInterfaceId);
    interfaceLabel->setBuddy(interfaces_);
    // Long device descriptions must not widen the window.
    interfaces_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    interfaces_->setMinimumContentsLength(12);
    auto* interfaceRow = new QHBoxLayout;
    interfaceRow->addWidget(interfaceLabel);
    interfaceRow->addWidget(interfaces_, 1);
    // With a capture file set no devices are asked for, which leaves the box empty and therefore
    // disabled below.
    const std::vector<PcapDevice> devices = services.pcap.file.empty() ? source_.Devices() : std::vector<PcapDevice>{};
    const std::string chosen = services.pcap.device.empty() ? CPcapSource::DefaultDevice(devices) : services.pcap.device;
    for (const PcapDevice& device : devices) {
        const std::string shown = device.description.empty() ? device.name : device.name + " (" + device.description + ")";
        interfaces_->addItem(QString::fromStdString(shown), QString::fromStdString(device.name));
    }
    // Shows no device when none is up: the choice is the user's then.
    interfaces_->setCurrentIndex(interfaces_->findData(QString::fromStdString(chosen)));
    interfaces_->setEnabled(interfaces_->count() > 0);
    source_.SetDevice(chosen);
    // activated is emitted for the user's choices only, so the setCurrentIndex calls here and in
    // SelectInterface do not restart the capture.
    connect(interfaces_, &QComboBox::activated, this,
            [this](int index) { SelectInterface(interfaces_->itemData(index).toString().toStdString()); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(interfaceRow);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    TranslateDialog(this, kDialogId);
    // The type column grows to show "QVOX LAN Scans" whole.
    QHeaderView* header = list_->header();
    // Measured after the rows were filled, since the size hint comes from their contents; the
    // title's set width of 100 is the least.
    header->resizeSection(0, std::max(kColumns[0].width, list_->sizeHintForColumn(0)));
    const int scrollBar = list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    resize(header->length() + scrollBar + 2 * list_->frameWidth() + layout->contentsMargins().left() +
               layout->contentsMargins().right(),
           360);

    // Fills the columns at once instead of leaving them blank until the first "Timer1000".
    ShowCounts();
    services_.timer100.Connect(this, "CServerCaptureDlg::OnInitDialog");
    services_.timer1000.Connect(this, "CServerCaptureDlg::OnInitDialog");
    // Without libpcap the dialog shows zeros.
    if (listIndex_ >= 0) source_.Start(queue_);
}

// Covers a dialog destroyed without done() having run; after done() these calls are simply
// repeated.
CServerCaptureDlg::~CServerCaptureDlg() {
    DisconnectAll();
    source_.Stop();
}

// accept and reject both end here, so OK, Cancel and closing the window stop the capture alike.
void CServerCaptureDlg::done(int result) {
    DisconnectAll();
    source_.Stop();
    QDialog::done(result);
}

void CServerCaptureDlg::OnEvent(int sourceId, intptr_t, intptr_t) {
    if (sourceId == services_.timer100.GetId())
        DrainCaptured();
    else if (sourceId == services_.timer1000.GetId())
        ShowCounts();
}

void CServerCaptureDlg::SelectInterface(const std::string& device) {
    // Choosing the running device again changes nothing, but one whose capture has finished is
    // started anew.
    if (device == source_.Device() && !source_.Finished()) return;
    // The source is stopped before its device changes. Counts, list and startTick_ are kept, so
    // the bandwidth is still worked out from the time since opening, over all devices captured on.
    source_.Stop();
    source_.SetDevice(device);
    const int at = interfaces_->findData(QString::fromStdString(device));
    if (at >= 0) interfaces_->setCurrentIndex(at);
    if (listIndex_ >= 0) source_.Start(queue_);
}

void CServerCaptureDlg::DrainCaptured() {
    if (queue_.Empty()) return;
    // With 2500 datagrams waiting, three ticks take 1000, 1000 and 500.
    drain_.Drain(queue_.Take(kDrainPerTick));
}

void CServerCaptureDlg::ShowCounts() {
    // The 32-bit subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 gives 0x200, or 512 ms.
    const int64_t elapsed = int64_t(uint32_t(services_.clock.TickMs() - startTick_));
    CColorListDataMembers& rows = list_->Members();
    const std::vector<CaptureCounts>& counts = drain_.Counts();
    // Bounded by both sizes, because the rows were made from the table separately from the counts.
    for (size_t i = 0; i < counts.size() && int(i) < rows.GetItemCount(); ++i) {
        const auto texts = CCaptureDrain::CountTexts(counts[i], elapsed);
        // Column 0 holds the game, so text c belongs in column c + 1.
        for (int c = 0; c < CCaptureDrain::kCountColumns; ++c) rows.SetItemText(int(i), c + 1, texts[size_t(c)]);
    }
    list_->FitCountColumns({1, 2, 3, 4});
}
