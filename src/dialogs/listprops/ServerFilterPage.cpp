/*
 * Edits the filter of one server list and the collection of saved filters through a
 * FilterPageModel. The model holds the truth: an edit is taken from the widgets into its fields,
 * synchronised there and shown again, so the page displays what the model made of it. Saved
 * filters are chosen, added and deleted by the name in the top box, which is kept apart from the
 * filter's fields. TakeFields checks the ping before Apply hands the work to the model. The
 * add-ons dialog edits a map owned by its caller and changes it only on OK.
 */
#include "config/games/GameDef.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "dialogs/listprops/FilterPageModel.h"
#include "dialogs/listprops/ServerFilterPage.h"

#include <algorithm>

#include "dialogs/listprops/ListPropertyPageWidgets.h"
#include "dialogs/options/SheetState.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"

#include <tuple>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

enum : int {
    kSavedId = 11225,
    kAddId = 11226,
    kDelId = 11227,
    kGameId = 11215,
    kModId = 11229,
    kMapId = 11228,
    kCountryId = 11224,
    kTimeoutId = 11200,
    kPingCheckId = 11197,
    kPingId = 11198,
    kPasswordId = 11394,
    kAddOnsId = 11391,
    kChangeId = 11230,
    kDialogId = 1299,
    kClearId = 2322,
    kStrPing = 63081,
    kStrSelectGame = 11364,
};
// Pairs of minimum and maximum: row r uses entries 2 * r and 2 * r + 1, so row 3, the time limit,
// has 11207 and 11208.
constexpr int kRangeIds[] = {11201, 11202, 11203, 11204, 11205, 11206, 11207,
                             11208, 11209, 11210, 11211, 11212, 11213, 11214};
// The labels' texts are stored under their first edit's id.
constexpr const char* kRangeTexts[] = {"Players:", "Slots:", "Free Slots:", "Time Limit:", "Frag Limit:",
                                       "Round Limit:", "Team Score:"};

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CServerFilterPage::CServerFilterPage(CServerList& list, CServerFilterList& saved, const CCountryTable& countries,
                                     const OptionsServices& services, std::function<void(intptr_t)> filterChanged,
                                     QWidget* parent)
    : COptionsPage(kPageId, services, parent),
      model_(std::make_unique<listprops::FilterPageModel>(list.filter, saved, countries,
                                                          [this, fire = std::move(filterChanged)] {
                                                              // The callback may be empty. It receives the page's
                                                              // own address as a number, which lets a listener
                                                              // tell the sender.
                                                              if (fire) fire(intptr_t(this));
                                                          })),
      list_(list),
      countries_(countries),
      saved_(new QComboBox(this)),
      add_(new QPushButton(this)),
      del_(new QPushButton(this)),
      timeout_(Check(kTimeoutId, "!Timeout")),
      pingCheck_(Check(kPingCheckId, "")),
      ping_(NarrowEdit(Edit(kPingId), 4)),
      password_(Check(kPasswordId, "!Password")),
      choice_(list, false, this),
      addOns_(new QPlainTextEdit(this)),
      change_(new QPushButton(this)) {
    // Returns true only when the dialog was accepted, and addOns is changed only then. The names
    // are collected anew for each call, so add-ons seen since the last one appear too.
    runAddOns = [this](int game, std::unordered_map<std::string, uint8_t>& addOns) {
        std::set<std::string> collected;
        list_.Services().registry.CollectAddOnNames(collected, game);
        CFilterAddOnsDlg dialog(collected, game, addOns, this);
        return dialog.exec() == QDialog::Accepted;
    };
    saved_->setEditable(true);
    saved_->setInsertPolicy(QComboBox::NoInsert);
    SetControlId(saved_, kSavedId);
    SetControlId(add_, kAddId, TextOf(64328, "Add"));
    SetControlId(del_, kDelId, TextOf(64329, "Del"));
    // Its id names the ping edit's label elsewhere.
    pingCheck_->setText(TextOf(64324, "Maximum ping:"));
    SetControlId(choice_.game, kGameId);
    SetControlId(choice_.mod, kModId);
    SetControlId(choice_.map, kMapId);
    SetControlId(choice_.country, kCountryId);
    SetControlId(addOns_, kAddOnsId);
    SetControlId(change_, kChangeId, QStringLiteral("!Change"));
    addOns_->setReadOnly(true);
    addOns_->setMaximumHeight(addOns_->fontMetrics().lineSpacing() * 3);
    password_->setTristate(true);
    for (size_t i = 0; i < ranges_.size(); ++i) ranges_[i] = NarrowEdit(Edit(kRangeIds[i]), 5);

    auto* savedRow = new QHBoxLayout;
    savedRow->addWidget(saved_, 1);
    savedRow->addWidget(add_);
    savedRow->addWidget(del_);

    auto* pingRow = new QHBoxLayout;
    pingRow->addWidget(timeout_);
    pingRow->addSpacing(12);
    pingRow->addWidget(pingCheck_);
    pingRow->addWidget(ping_);
    pingRow->addWidget(TextLabel(64325, "ms"));
    pingRow->addSpacing(12);
    pingRow->addWidget(password_);
    pingRow->addStretch();

    auto* boxes = new QGridLayout;
    int row = 0;
    for (const auto& [id, text, box] : choice_.Rows()) {
        boxes->addWidget(TextLabel(id, text, box), row, 0);
        boxes->addWidget(box, row++, 1, 1, 2);
    }
    boxes->addWidget(TextLabel(64321, "AddOns:", addOns_), row, 0, Qt::AlignTop);
    boxes->addWidget(addOns_, row, 1);
    boxes->addWidget(change_, row, 2, Qt::AlignTop);
    boxes->setColumnStretch(1, 1);

    auto* rangeGrid = new QGridLayout;
    // The label of a row takes its string id from the minimum edit: row 1 reads string 11203 with
    // "Slots:" as its text.
    for (int r = 0; r < 7; ++r) {
        rangeGrid->addWidget(TextLabel(unsigned(kRangeIds[2 * r]), kRangeTexts[r], ranges_[size_t(2 * r)]), r, 0);
        rangeGrid->addWidget(TextLabel(64326, "min"), r, 1);
        rangeGrid->addWidget(ranges_[size_t(2 * r)], r, 2);
        rangeGrid->addWidget(TextLabel(64327, "max"), r, 3);
        rangeGrid->addWidget(ranges_[size_t(2 * r + 1)], r, 4);
    }
    rangeGrid->setColumnStretch(5, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(savedRow);
    layout->addLayout(pingRow);
    layout->addLayout(boxes);
    layout->addLayout(rangeGrid);
    layout->addStretch();

    // These signals come from the user's actions, not from values set in code; Changed also checks
    // showing_ while Show fills the widgets.
    for (QCheckBox* check : {timeout_, pingCheck_, password_})
        connect(check, &QCheckBox::clicked, this, &CServerFilterPage::Changed);
    choice_.OnEdited(this, [this] { Changed(); });
    for (QLineEdit* edit : ranges_) connect(edit, &QLineEdit::textEdited, this, &CServerFilterPage::Changed);
    connect(ping_, &QLineEdit::textEdited, this, &CServerFilterPage::Changed);
    // Typing a name changes no filter field, so the page isn't marked modified; only the Add and
    // Del buttons follow the new name.
    connect(saved_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        model_->name = text.toStdString();
        ShowName();
    });
    // activated is sent for the user's picks only, so the index changes in FillSaved load no
    // filter. When Choose refuses the name, the fields and the modified mark stay as they are.
    connect(saved_, &QComboBox::activated, this, [this](int index) {
        if (!model_->Choose(saved_->itemText(index).toStdString())) return;
        MarkModified();
        Show();
    });
    connect(add_, &QPushButton::clicked, this, [this] {
        model_->name = saved_->currentText().toStdString();
        // FillSaved empties the name edit along with the list, so the name must be in the model
        // before it and ShowName must run after it to put the name back.
        if (model_->Add()) FillSaved();
        ShowName();
    });
    connect(del_, &QPushButton::clicked, this, [this] {
        model_->name = saved_->currentText().toStdString();
        // The same order as for Add: the name goes to the model first, the list is refilled only
        // on success, and ShowName restores the text and the buttons in either case.
        if (model_->Del()) FillSaved();
        ShowName();
    });
    connect(change_, &QPushButton::clicked, this, &CServerFilterPage::ChangeAddOnsClicked);
}

// Defined in this file because destroying the owned model needs the complete FilterPageModel type.
CServerFilterPage::~CServerFilterPage() = default;

// The boxes must have their entries before Show, which finds the game and country by item data.
// The selections 0 and -1 given here last only until then.
void CServerFilterPage::ReadValues() {
    FillCombo(choice_.game, listprops::GameEntries(kGameConnect), 0);
    FillCombo(choice_.country, listprops::CountryEntries(countries_), -1);
    FillSaved();
    model_->Open();
    Show();
}

// Leaves the box with no selection and an empty edit, because adding the first item would
// otherwise select it. Callers follow with ShowName, directly or through Show, to bring the name
// back.
void CServerFilterPage::FillSaved() {
    std::vector<std::string> names = model_->Names();
    std::sort(names.begin(), names.end());
    saved_->clear();
    for (const std::string& name : names) saved_->addItem(Q(name));
    saved_->setCurrentIndex(-1);
}

void CServerFilterPage::Show() {
    // While this is set Changed returns at once, so a half-filled page can't be taken back into
    // the fields being shown.
    showing_ = true;
    const listprops::FilterFields& f = model_->fields;
    timeout_->setChecked(f.timeout);
    pingCheck_->setChecked(f.pingEnabled);
    ping_->setText(Q(f.ping));
    TriState(password_, f.password);
    // A game that isn't among the entries gives -1 from findData and falls back to index 0, the
    // empty entry; the country below does the same.
    choice_.game->setCurrentIndex(std::max(choice_.game->findData(f.game), 0));
    choice_.country->setCurrentIndex(std::max(choice_.country->findData(f.country), 0));
    choice_.ShowTexts(f.mod, f.map);
    for (size_t i = 0; i < ranges_.size(); ++i) ranges_[i]->setText(Q(f.ranges[i]));
    addOns_->setPlainText(Q(listprops::AddOnsText(f.addOns)));
    ShowName();
    showing_ = false;
}

// The text is set only when it differs, because setEditText moves the cursor to the end and would
// disturb typing in the middle of a name.
void CServerFilterPage::ShowName() {
    if (saved_->currentText().toStdString() != model_->name) saved_->setEditText(Q(model_->name));
    add_->setEnabled(model_->AddEnabled());
    del_->setEnabled(model_->DelEnabled());
}

// Reads everything but the add-ons: their box is a read-only text made from the fields, so the map
// in the model stays the only source.
void CServerFilterPage::Take() {
    listprops::FilterFields& f = model_->fields;
    f.timeout = timeout_->isChecked();
    f.pingEnabled = pingCheck_->isChecked();
    f.ping = ping_->text().toStdString();
    f.password = StateOf(password_);
    f.game = choice_.Game();
    f.country = choice_.Country();
    f.mod = choice_.Mod();
    f.map = choice_.Map();
    for (size_t i = 0; i < ranges_.size(); ++i) f.ranges[i] = ranges_[i]->text().toStdString();
    model_->name = saved_->currentText().toStdString();
}

// The order matters: Sync works on the fields that Take has just filled, and Show then displays
// the fields as Sync left them.
void CServerFilterPage::Changed() {
    if (showing_) return;
    MarkModified();
    Take();
    model_->Sync();
    Show();
}

// Take comes first so that the game now in the box counts. With no game chosen, 0, the user is
// asked to select one, since the add-ons are collected by game.
void CServerFilterPage::ChangeAddOnsClicked() {
    Take();
    if (model_->fields.game <= 0) {
        options::ShowMessageBox(services_.ui, kStrSelectGame);
        return;
    }
    // The dialog works directly on the model's map. After a cancel the map is unchanged, so
    // neither the mark nor Sync is needed.
    if (!runAddOns(model_->fields.game, model_->fields.addOns)) return;
    MarkModified();
    model_->Sync();
    Show();
}

// Takes the widgets again before the check, so the model tests the ping text as it stands now. A
// refused ping gives the result of RefuseNumber.
bool CServerFilterPage::TakeFields() {
    Take();
    if (!model_->PingRefused()) return true;
    return RefuseNumber(ping_, kStrPing);
}

void CServerFilterPage::Apply() {
    model_->Apply();
    // Brings the name and the Add and Del buttons in line with the model after it has applied.
    ShowName();
}

// --- add-ons dialog ---

CFilterAddOnsDlg::CFilterAddOnsDlg(const std::set<std::string>& collected, int game,
                                   std::unordered_map<std::string, uint8_t>& addOns, QWidget* parent)
    : QDialog(parent), addOns_(addOns), names_(listprops::AddOnBoxes(collected, game, addOns)),
      clear_(new QPushButton(this)) {
    SetControlId(this, kDialogId, QStringLiteral("!Filter AddOns"));
    SetControlId(clear_, kClearId, QStringLiteral("!Clear"));
    const int boxTop = 10;
    // boxes_ and names_ share their index, which accept relies on to match a state to its add-on.
    for (size_t i = 0; i < names_.size(); ++i) {
        auto* box = new QCheckBox(Q(names_[i].caption), this);
        TriState(box, names_[i].state);
        box->move(12, boxTop + int(i) * kRowHeight);
        // No layout manages the boxes, so each must take its own size here; the width calculation
        // below reads it.
        box->adjustSize();
        boxes_.push_back(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A button with the reset role neither accepts nor rejects, so Clear leaves the dialog open.
    buttons->addButton(clear_, QDialogButtonBox::ResetRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(clear_, &QPushButton::clicked, this, [this] {
        // Partially checked is state 2, either, and AddOnsOf keeps determined states only; OK
        // right after Clear therefore gives an empty map.
        for (QCheckBox* box : boxes_) box->setCheckState(Qt::PartiallyChecked);
    });
    // One row per add-on: the dialog grows by a row per name past the first
    // (and shrinks by one when there is none); the buttons move with it.
    const int height = kTemplateHeight + int(names_.size()) * kRowHeight - kRowHeight;
    // The widest of the button row and the captions, plus a margin of 12 on each side: a box 200
    // wide needs a dialog of at least 224.
    int width = buttons->sizeHint().width() + 24;
    for (QCheckBox* box : boxes_) width = std::max(width, box->width() + 24);
    setFixedSize(width, height);
    // Placed by hand like the boxes, 10 above the bottom edge, so it has to follow the final
    // height and width.
    buttons->setGeometry(12, height - buttons->sizeHint().height() - 10, width - 24, buttons->sizeHint().height());
    TranslateDialog(this, kDialogId);
}

// The only place that writes to the caller's map, which is why Cancel leaves it alone. The map is
// replaced as a whole: states 1, 0 and 2 on three boxes give two entries, and the third add-on
// drops out.
void CFilterAddOnsDlg::accept() {
    for (size_t i = 0; i < boxes_.size(); ++i) names_[i].state = StateOf(boxes_[i]);
    addOns_ = listprops::AddOnsOf(names_);
    QDialog::accept();
}
