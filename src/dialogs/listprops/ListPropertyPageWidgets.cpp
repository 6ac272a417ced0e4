/*
 * Shows the values of a server list's properties as three option pages and writes the edited
 * values back into the list. Each page's ReadValues loads a fresh set of values from the list into
 * its widgets. The main page also keeps a copy, which TakeFields refreshes from the widgets and
 * checks and which Apply then writes, so TakeFields has to run before Apply. The search and web
 * pages keep no copy and read their widgets when applied. The combo, check box and edit helpers,
 * and the group of game, mod, map and country boxes, serve the filter page as well.
 */
#include "config/games/GameDef.h"
#include "model/ServerList.h"
#include "model/UserInterface.h"
#include "dialogs/listprops/ListPropertyPageWidgets.h"

#include <algorithm>

#include "program/QVOXApp.h"
#include "ui/ControlIds.h"

#include <tuple>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

enum : int {
    kNameId = 11196,
    kFileId = 11197,
    kServersId = 11198,
    kTypeIds = 0,
    kTemporaryId = 11365,
    kDeleteId = 11191,
    kDaysId = 11192,
    kReloadId = 11366,
    kSearchGameId = 11231,
    kSearchCountryId = 11232,
    kSearchModId = 11240,
    kSearchMapId = 11241,
    kSearchPasswordId = 11239,
    kSearchProxyId = 11217,
    kUrlId = 11405,
    kIntervalId = 11406,
    kLastUpdateId = 11411,
    // The string RefuseNumber is given for refused days; it belongs to no control here.
    kStrDays = 63080,
};
// The position in both arrays is the type number of MainValues, 0 to 3, so their order must not
// change: type 3 is radio 11199 with the web list's text.
constexpr int kTypeRadioIds[] = {11193, 11194, 11195, 11199};
constexpr const char* kTypeTexts[] = {"!Normal Server List", "!LAN Search Server List", "!Vantor Server List",
                                      "!Web Server List"};
// Indexed by SearchValues::Range, a minimum followed by its maximum: entry 2, SlotsMin, is 11235
// and entry 3, SlotsMax, is 11236.
constexpr int kSearchRangeIds[] = {11233, 11234, 11235, 11236, 11237, 11238};

QString Q(const std::string& text) { return QString::fromStdString(text); }

QLineEdit* ReadOnly(QLineEdit* edit) {
    edit->setReadOnly(true);
    return edit;
}

}  // namespace

CDropDownFillCombo::CDropDownFillCombo(std::function<std::vector<std::string>()> fill, QWidget* parent)
    : QComboBox(parent), fill_(std::move(fill)) {
    // Free text stays possible, and NoInsert keeps Enter from adding what was typed to the list.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

// Rebuilds the list from fill_ just before it opens. Clearing an editable box also empties its
// edit, so the text is saved first and put back last.
void CDropDownFillCombo::showPopup() {
    const QString text = currentText();
    clear();
    for (const std::string& name : fill_()) addItem(Q(name));
    // The first item added to an empty box becomes the current one. Deselecting it empties the
    // edit, which is why the saved text is set only after this.
    setCurrentIndex(-1);
    setEditText(text);
    QComboBox::showPopup();
}

// A state other than 1 or 2 shows as unchecked. Returns the box it was given, and StateOf reads
// the same numbers back.
QCheckBox* TriState(QCheckBox* check, int state) {
    check->setTristate(true);
    check->setCheckState(state == 2 ? Qt::PartiallyChecked : state == 1 ? Qt::Checked : Qt::Unchecked);
    return check;
}

int StateOf(const QCheckBox* check) {
    return check->checkState() == Qt::PartiallyChecked ? 2 : check->checkState() == Qt::Checked ? 1 : 0;
}

// Limits the width on screen, not the length of the text: 3 digits give at most seven average
// character widths. Callers still have to check the number itself.
QLineEdit* NarrowEdit(QLineEdit* edit, int digits) {
    edit->setMaximumWidth(edit->fontMetrics().averageCharWidth() * (digits + 4));
    return edit;
}

// Clears first, so a page can call it on each read. A data value no entry has makes findData
// return -1, which becomes index 0; with no entries at all the box stays without a selection.
void FillCombo(QComboBox* combo, const std::vector<listprops::ComboEntry>& entries, int data) {
    combo->clear();
    for (const listprops::ComboEntry& e : entries) combo->addItem(Q(e.text), e.data);
    combo->setCurrentIndex(std::max(combo->findData(data), 0));
}

// --- Main page ---

CServerListMainPage::CServerListMainPage(CServerList& list, const OptionsServices& services,
                                         std::function<void()> commitCurrentServer, QWidget* parent)
    : COptionsPage(kPageId, services, parent),
      list_(list),
      commit_(std::move(commitCurrentServer)),
      values_(listprops::MainValues::Load(list)),
      name_(Edit(kNameId)),
      file_(ReadOnly(Edit(kFileId))),
      count_(ReadOnly(Edit(kServersId))),
      type_(new QButtonGroup(this)),
      temporary_(Check(kTemporaryId, "!Temporary Server List (Don't Save)")),
      autoDelete_(Check(kDeleteId, "!Delete down servers after")),
      days_(NarrowEdit(Edit(kDaysId), 3)),
      reload_(new QPushButton(this)) {
    SetControlId(reload_, kReloadId, QStringLiteral("!Reload Server List"));
    auto* fields = new QGridLayout;
    fields->addWidget(TextLabel(11196, "Name:", name_), 0, 0);
    fields->addWidget(name_, 0, 1);
    fields->addWidget(TextLabel(11197, "File:", file_), 1, 0);
    fields->addWidget(file_, 1, 1);
    fields->addWidget(TextLabel(11198, "Servers:", count_), 2, 0);
    fields->addWidget(count_, 2, 1);

    QGroupBox* typeGroup = Group(0, "");
    typeGroup->setTitle(TextOf(64322, "Type"));
    auto* typeLayout = new QVBoxLayout(typeGroup);
    // The button id in the group is the type number itself, so checkedId() needs no translation to
    // a type.
    for (int t = 0; t < 4; ++t) {
        auto* radio = new QRadioButton(typeGroup);
        SetControlId(radio, kTypeRadioIds[t], QString::fromUtf8(kTypeTexts[t]));
        type_->addButton(radio, t);
        typeLayout->addWidget(radio);
    }
    typeLayout->addWidget(temporary_);

    QGroupBox* deleteGroup = Group(0, "");
    deleteGroup->setTitle(TextOf(64323, "Auto Delete"));
    auto* deleteRow = new QHBoxLayout(deleteGroup);
    deleteRow->addWidget(autoDelete_);
    deleteRow->addWidget(days_);
    deleteRow->addWidget(TextLabel(11192, "days."));
    deleteRow->addStretch();

    auto* reloadRow = new QHBoxLayout;
    reloadRow->addStretch();
    reloadRow->addWidget(reload_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(typeGroup);
    layout->addWidget(deleteGroup);
    layout->addLayout(reloadRow);
    layout->addStretch();

    for (QCheckBox* check : {temporary_, autoDelete_}) MarkOnChange(check);
    for (QLineEdit* edit : {name_, days_}) MarkOnChange(edit);
    // idClicked comes from clicks and not from setChecked, so Show can set a radio without marking
    // the page modified. Reload has to emit TypeChosen itself for the same reason.
    connect(type_, &QButtonGroup::idClicked, this, [this](int type) {
        MarkModified();
        emit TypeChosen(type);
    });
    connect(reload_, &QPushButton::clicked, this, &CServerListMainPage::Reload);
}

// Null for a type without a radio, that is, outside 0 to 3.
QAbstractButton* CServerListMainPage::TypeRadio(int type) const { return type_->button(type); }

// Before the page is first read no radio is checked and checkedId() would give -1, so the type
// loaded in the constructor answers instead.
int CServerListMainPage::ChosenType() const { return IsInitialised() ? type_->checkedId() : values_.type; }

void CServerListMainPage::ReadValues() { Show(listprops::MainValues::Load(list_)); }

// Replaces the whole copy, so the file name and count, which Take doesn't read back, also follow
// the list. A type without a radio leaves the present choice as it is.
void CServerListMainPage::Show(const listprops::MainValues& values) {
    values_ = values;
    name_->setText(Q(values.name));
    file_->setText(Q(values.fileName));
    count_->setText(Q(values.count));
    if (QAbstractButton* radio = type_->button(values.type)) radio->setChecked(true);
    temporary_->setChecked(values.temporary);
    autoDelete_->setChecked(values.autoDelete);
    days_->setText(Q(values.days));
}

// Copies the editable widgets only. With no radio checked, checkedId() is -1 and the type becomes
// 0, a normal list.
void CServerListMainPage::Take() {
    values_.name = name_->text().toStdString();
    values_.type = std::max(type_->checkedId(), 0);
    values_.temporary = temporary_->isChecked();
    values_.autoDelete = autoDelete_->isChecked();
    values_.days = days_->text().toStdString();
}

// Days() gives 0 for text that isn't a number from 1 to 255, so "0", "256" and an empty text are
// refused, whether or not auto delete is ticked.
bool CServerListMainPage::TakeFields() {
    Take();
    return values_.Days() != 0 || RefuseNumber(days_, kStrDays);
}

// Writes the copy as the last Take left it and doesn't look at the widgets, so edits made after
// TakeFields are not included.
void CServerListMainPage::Apply() { values_.Apply(list_); }

// ReloadList runs the commit callback before it reads the file. On an error the message is shown
// and the page keeps its fields; on success ReadValues replaces them, edits not yet applied
// included.
void CServerListMainPage::Reload() {
    const std::string error = listprops::ReloadList(list_, commit_);
    if (!error.empty()) {
        services_.ui.ShowMessage(error, core::CQVOXApp::GetProductName(), core::MessageIcon::Error);
        return;
    }
    // Must be taken before ReadValues, which moves the radios to the type now in the list.
    const int shownType = type_->checkedId();
    ReadValues();
    // Setting a radio in code sends no idClicked, so listeners are told here, and only when the
    // type differs: radio 0 before and type 3 after the reload emits TypeChosen(3).
    if (type_->checkedId() != shownType) emit TypeChosen(type_->checkedId());
}

// The fill functions hold the box pointers by value and the list by reference, so the list must
// outlive the boxes. They are built in the body because each needs boxes made before it: mod needs
// game, and map needs game and mod.
ServerChoiceBoxes::ServerChoiceBoxes(const CServerList& list, bool originalMods, QWidget* parent)
    : game(new QComboBox(parent)), country(new QComboBox(parent)) {
    QComboBox* gameBox = game;
    mod = new CDropDownFillCombo(
        [&list, gameBox, originalMods] {
            // Read when the box drops down, so the names follow the game chosen at that moment.
            // The empty entry has data 0, which asks for the mods of all games.
            return listprops::ModNames(list.Services().registry, gameBox->currentData().toInt(), originalMods);
        },
        parent);
    QComboBox* modBox = mod;
    map = new CDropDownFillCombo(
        [&list, gameBox, modBox] {
            return listprops::MapNames(list.Services().registry, gameBox->currentData().toInt(),
                                       modBox->currentText().toStdString());
        },
        parent);
}

std::array<std::tuple<unsigned, const char*, QComboBox*>, 4> ServerChoiceBoxes::Rows() const {
    return {{{64318, "Game:", game}, {64319, "Mod:", mod}, {63061, "Map:", map}, {64320, "Country:", country}}};
}

// A pick sends activated and typing sends textEdited; setCurrentIndex and setEditText send
// neither, so pages can fill the boxes without marking themselves modified. The connections end
// when context is destroyed.
void ServerChoiceBoxes::OnEdited(QObject* context, const std::function<void()>& changed) const {
    for (QComboBox* box : {game, country, static_cast<QComboBox*>(mod), static_cast<QComboBox*>(map)})
        QObject::connect(box, &QComboBox::activated, context, changed);
    // Only these two boxes are editable; the game and country boxes have no line edit to connect.
    for (QComboBox* box : {static_cast<QComboBox*>(mod), static_cast<QComboBox*>(map)})
        QObject::connect(box->lineEdit(), &QLineEdit::textEdited, context, changed);
}

// Sets the edit text and not an index, so a stored name shows even when the list is still empty or
// doesn't contain it.
void ServerChoiceBoxes::ShowTexts(const std::string& modText, const std::string& mapText) const {
    mod->setEditText(Q(modText));
    map->setEditText(Q(mapText));
}

int ServerChoiceBoxes::Game() const { return game->currentIndex() < 0 ? 0 : game->currentData().toInt(); }
// The test for no selection matters here: the data of an empty box converts to 0, which would read
// as the country at table index 0 rather than none.
int ServerChoiceBoxes::Country() const { return country->currentIndex() < 0 ? -1 : country->currentData().toInt(); }
std::string ServerChoiceBoxes::Mod() const { return mod->currentText().toStdString(); }
std::string ServerChoiceBoxes::Map() const { return map->currentText().toStdString(); }

// --- search page ---

CServerListSearchPage::CServerListSearchPage(CServerList& list, const CCountryTable& countries,
                                             const OptionsServices& services, QWidget* parent)
    : COptionsPage(kPageId, services, parent),
      list_(list),
      countries_(countries),
      choice_(list, true, this),
      password_(Check(kSearchPasswordId, "!Password")),
      proxy_(Check(kSearchProxyId, "!HLTV Proxy")) {
    SetControlId(choice_.game, kSearchGameId);
    SetControlId(choice_.country, kSearchCountryId);
    SetControlId(choice_.mod, kSearchModId);
    SetControlId(choice_.map, kSearchMapId);
    // The edits must exist before the grid below places them and uses the minimum edits for its
    // labels.
    for (int i = 0; i < listprops::SearchValues::kRanges; ++i) ranges_[size_t(i)] = NarrowEdit(Edit(kSearchRangeIds[i]), 5);

    QGroupBox* group = Group(0, "");
    group->setTitle(TextOf(1269, "Filter"));
    auto* grid = new QGridLayout(group);
    int row = 0;
    for (const auto& [id, text, box] : choice_.Rows()) {
        grid->addWidget(TextLabel(id, text, box), row, 0);
        grid->addWidget(box, row++, 1, 1, 4);
    }
    const std::pair<unsigned, const char*> rangeTexts[] = {{11201, "Players:"}, {11203, "Slots:"}, {11205, "Free Slots:"}};
    // Row r holds edits 2 * r and 2 * r + 1: r = 2 places FreeSlotsMin and FreeSlotsMax, entries 4
    // and 5.
    for (int r = 0; r < 3; ++r, ++row) {
        grid->addWidget(TextLabel(rangeTexts[r].first, rangeTexts[r].second, ranges_[size_t(2 * r)]), row, 0);
        grid->addWidget(TextLabel(64326, "min"), row, 1);
        grid->addWidget(ranges_[size_t(2 * r)], row, 2);
        grid->addWidget(TextLabel(64327, "max"), row, 3);
        grid->addWidget(ranges_[size_t(2 * r + 1)], row, 4);
    }
    grid->addWidget(password_, row++, 0, 1, 5);
    grid->addWidget(proxy_, row, 0, 1, 5);
    grid->setColumnStretch(5, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();

    // The boxes are still empty here and are filled by ReadValues; this policy lets their size
    // follow the entries whenever they change.
    choice_.game->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    choice_.country->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (QCheckBox* check : {password_, proxy_}) {
        check->setTristate(true);
        // clicked is sent for the user's clicks and not for setCheckState, so TriState in
        // ReadValues doesn't reach Changed.
        connect(check, &QCheckBox::clicked, this, &CServerListSearchPage::Changed);
    }
    choice_.OnEdited(this, [this] { Changed(); });
    for (QLineEdit* edit : ranges_) connect(edit, &QLineEdit::textEdited, this, &CServerListSearchPage::Changed);
}

void CServerListSearchPage::ReadValues() {
    const listprops::SearchValues v = listprops::SearchValues::Load(list_, countries_);
    // Only games with this flag are offered. A stored game without it selects the empty entry, and
    // Take then gives game 0.
    FillCombo(choice_.game, listprops::GameEntries(kGameVantor), v.game);
    FillCombo(choice_.country, listprops::CountryEntries(countries_), v.country);
    choice_.ShowTexts(v.mod, v.map);
    for (size_t i = 0; i < ranges_.size(); ++i) ranges_[i]->setText(Q(v.ranges[i]));
    TriState(password_, v.password);
    TriState(proxy_, v.proxy);
}

listprops::SearchValues CServerListSearchPage::Take() const {
    listprops::SearchValues v;
    v.game = choice_.Game();
    v.country = choice_.Country();
    v.mod = choice_.Mod();
    v.map = choice_.Map();
    for (size_t i = 0; i < ranges_.size(); ++i) v.ranges[i] = ranges_[i]->text().toStdString();
    v.password = StateOf(password_);
    v.proxy = StateOf(proxy_);
    return v;
}

// Runs on any edit of the page and cuts all six range texts to their leading digits: "12a" becomes
// "12", and "a5" or "-5" becomes empty.
void CServerListSearchPage::Changed() {
    MarkModified();
    for (QLineEdit* edit : ranges_) {
        const QString cut = Q(listprops::LeadingDigits(edit->text().toStdString()));
        // setText moves the cursor to the end, so it is called only when something was cut. It
        // sends no textEdited, so Changed isn't entered again.
        if (cut != edit->text()) edit->setText(cut);
    }
}

void CServerListSearchPage::Apply() { Take().Apply(list_, countries_); }

// --- web page ---

CServerListWebPage::CServerListWebPage(CServerList& list, const OptionsServices& services, QWidget* parent)
    : COptionsPage(kPageId, services, parent),
      list_(list),
      url_(Edit(kUrlId)),
      interval_(NarrowEdit(Edit(kIntervalId), 4)),
      lastUpdate_(ReadOnly(Edit(kLastUpdateId))) {
    auto* grid = new QGridLayout;
    grid->addWidget(TextLabel(64331, "URL", url_), 0, 0);
    grid->addWidget(url_, 0, 1, 1, 2);
    grid->addWidget(TextLabel(11406, "Update Interval", interval_), 1, 0);
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(interval_);
    intervalRow->addWidget(TextLabel(64332, "days"));
    intervalRow->addStretch();
    grid->addLayout(intervalRow, 1, 1, 1, 2);
    grid->addWidget(TextLabel(11411, "Last Update", lastUpdate_), 2, 0);
    grid->addWidget(lastUpdate_, 2, 1, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    // The last update is read-only and has no part in marking the page modified.
    for (QLineEdit* edit : {url_, interval_}) MarkOnChange(edit);
}

void CServerListWebPage::ReadValues() {
    const listprops::WebValues v = listprops::WebValues::Load(list_);
    url_->setText(Q(v.url));
    interval_->setText(Q(v.interval));
    lastUpdate_->setText(Q(v.lastUpdate));
}

// Apply may correct the interval inside v, so the text is shown again afterwards: "0" is stored as
// 1 and the edit then reads "1". The last update is only displayed and is left empty here.
void CServerListWebPage::Apply() {
    listprops::WebValues v{url_->text().toStdString(), interval_->text().toStdString(), {}};
    v.Apply(list_);
    interval_->setText(Q(v.interval));
}
