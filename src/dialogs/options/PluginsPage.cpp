/*
 * Lists the loaded plug-ins with a check box each and shows the details of the row clicked last.
 * ReadValues copies the plug-in list into plugins_ and adds one row per entry in the same order,
 * so a row number is also an index into plugins_; ShowDetails, the settings button and Apply rely
 * on this. Ticking a box only marks the page as modified, and Apply passes the boxes on. Without a
 * plug-in list the page stays empty but still handles the user folder's switch.
 */
#include "dialogs/options/PluginsPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "launch/PluginHost.h"
#include "ui/ControlIds.h"
#include "ui/UrlOpener.h"
#include "ui/controls/SmallControls.h"

namespace {

enum : int {
    kAvailableGroupId = 11444,
    kListId = 11437,
    kDescriptionGroupId = 11445,
    kTitleLabelId = 11446,
    kTitleId = 11441,
    kIdLabelId = 11447,
    kIdId = 11440,
    kWebsiteLabelId = 11448,
    kWebsiteId = 11439,
    kDescriptionId = 11442,
    kSettingsId = 11438,
    kMorePluginsId = 11443,
    kUserFolderId = 64102,
};
// String ids for the column headings and for fields without a plug-in; the first is the same
// number as kListId.
constexpr unsigned kStrTitle = 11437, kStrVersion = 61404, kStrAuthor = 64309, kStrNone = 64310;

// The table's text of id, the English one when the tables lack it.
QString TextOr(unsigned id, const char* english) {
    const std::string text = CStringEx::LoadTranslated(id);
    return QString::fromUtf8(text.empty() ? english : text.c_str());
}

// Only web addresses: a plug-in names its own.
std::string WebAddress(const std::string& url) { return ClassifyUrl(url) == UrlKind::Web ? url : std::string(); }

// An address that isn't a web one is replaced by an empty string. The text then still shows, but
// the link is disabled.
CStaticEx* LinkStatic(QWidget* parent, core::IUserInterface& ui, int id, const char* text, const std::string& url) {
    auto* link = new CStaticEx(&ui, parent);
    SetControlId(link, id, QString::fromUtf8(text));
    link->SetFont(10, 400, 0, QStringLiteral("MS Sans Serif"));
    link->SetTextColor(CStaticEx::LinkColor(QApplication::palette()));
    link->setAutoFillBackground(false);
    link->SetURL(WebAddress(url));
    link->SetLink(true);
    // Asks the link for its URL after SetURL, so the state follows the filtered address and not
    // the url passed in.
    link->setEnabled(!link->URL().empty());
    return link;
}

}  // namespace

// homePage_ is declared before website_ and so is initialised first; LinkStatic needs it. Moving
// the member below website_ would pass a string not yet constructed. The website link leads to
// this home page until a row's details are shown.
CCfg11PropertyPage::CCfg11PropertyPage(const OptionsServices& services, QWidget* parent)
    : COptionsPage(kPageId, services, parent),
      homePage_(CRegistrySettings::ReadString("Settings", "UrlHomePage")),
      list_(MakeReportList(this, kListId,
                           {TextOr(kStrTitle, "Title"), TextOr(kStrVersion, "Version"), TextOr(kStrAuthor, "Author")},
                           {150, 50}, 8)),
      title_(Label(kTitleId, "none")),
      id_(Label(kIdId, "none")),
      website_(LinkStatic(this, services.ui, kWebsiteId, "none", homePage_)),
      description_(Label(kDescriptionId, "")),
      settings_(new QPushButton(this)),
      morePlugins_(LinkStatic(this, services.ui, kMorePluginsId, "!More Plugins",
                              CRegistrySettings::ReadString("Settings", "UrlPlugins"))),
      userFolder_(Check(kUserFolderId, "!Also load plug-ins from my data folder (at the next start)")) {
    // Until a plug-in is chosen; not "!" texts, their ids name the fields.
    for (QLabel* field : {title_, id_, static_cast<QLabel*>(website_)}) field->setText(TextOr(kStrNone, "none"));
    SetControlId(settings_, kSettingsId, QStringLiteral("!Settings"));
    // Stays disabled until ShowDetails meets a plug-in that has settings.
    settings_->setEnabled(false);
    description_->setFrameShape(QFrame::StyledPanel);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Keeps room for three lines, so a short or empty description doesn't collapse the field.
    description_->setMinimumHeight(description_->fontMetrics().lineSpacing() * 3);
    for (QLabel* value : {static_cast<QLabel*>(title_), id_}) value->setTextInteractionFlags(Qt::TextSelectableByMouse);

    QGroupBox* available = Group(kAvailableGroupId, "!Available Plugins");
    auto* availableLayout = new QVBoxLayout(available);
    availableLayout->addWidget(list_);

    QGroupBox* details = Group(kDescriptionGroupId, "!Description");
    auto* fields = new QGridLayout;
    fields->addWidget(Label(kTitleLabelId, "!Title:"), 0, 0);
    fields->addWidget(title_, 0, 1);
    fields->addWidget(Label(kIdLabelId, "!ID:"), 1, 0);
    fields->addWidget(id_, 1, 1);
    fields->addWidget(Label(kWebsiteLabelId, "!Website:"), 2, 0);
    fields->addWidget(website_, 2, 1);
    fields->setColumnStretch(1, 1);
    auto* settingsRow = new QHBoxLayout;
    settingsRow->addStretch();
    settingsRow->addWidget(settings_);
    auto* detailsLayout = new QVBoxLayout(details);
    detailsLayout->addLayout(fields);
    detailsLayout->addWidget(description_, 1);
    detailsLayout->addLayout(settingsRow);

    auto* moreRow = new QHBoxLayout;
    moreRow->addStretch();
    moreRow->addWidget(morePlugins_);

    auto* layout = new QVBoxLayout(this);
    // The list gets the spare height when the page grows; the parts below keep theirs.
    layout->addWidget(available, 1);
    layout->addWidget(details);
    layout->addWidget(userFolder_);
    layout->addLayout(moreRow);

    // The signal brings an item, not a row. An item that isn't at the top level gives -1, which
    // ShowDetails ignores.
    connect(list_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ShowDetails(list_->indexOfTopLevelItem(item)); });
    connect(list_, &QTreeWidget::itemChanged, this, &CCfg11PropertyPage::ItemChanged);
    MarkOnChange(userFolder_);
    // shown_ is -1 until details have been shown, so it is tested before it serves as an index.
    // The plug-in is addressed by its id, not by its row.
    connect(settings_, &QPushButton::clicked, this, [this] {
        if (shown_ >= 0 && services_.plugins) services_.plugins->OpenSettings(plugins_[size_t(shown_)].id);
    });
}

// Expects an empty list, because rows are appended and row n has to stay plugins_[n].
void CCfg11PropertyPage::ReadValues() {
    userFolder_->setChecked(CPluginHost::UserFolderWanted());
    if (services_.plugins) plugins_ = services_.plugins->Plugins();
    // While the list's signals are blocked, filling it can't reach ItemChanged and count as a
    // change by the user. The block ends with the function.
    const QSignalBlocker quiet(list_);
    for (const PluginListEntry& plugin : plugins_) {
        auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(plugin.name),
                                                     QString::fromStdString(plugin.version),
                                                     QString::fromStdString(plugin.author)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, plugin.active ? Qt::Checked : Qt::Unchecked);
        list_->addTopLevelItem(item);
    }
    // Names and versions whole; the author takes what is left.
    for (const int column : {0, 1}) WidenToContents(list_, column);
}

void CCfg11PropertyPage::ShowDetails(int row) {
    // A row outside the list leaves the previous details and shown_ as they were: with three
    // plug-ins, both -1 and 3 are ignored.
    if (row < 0 || size_t(row) >= plugins_.size()) return;
    shown_ = row;
    const PluginListEntry& plugin = plugins_[size_t(row)];
    // The text is the address just as the plug-in names it, while the link takes only a web
    // address. Anything else can be read but not clicked.
    website_->setText(QString::fromStdString(plugin.website));
    website_->SetURL(WebAddress(plugin.website));
    website_->setEnabled(!website_->URL().empty());
    id_->setText(QString::number(plugin.id));
    title_->setText(QString::fromStdString(plugin.name));
    description_->setText(QString::fromStdString(plugin.description));
    settings_->setEnabled(plugin.hasSettings);
}

// The boxes are in column 0, so a change to the version or author column doesn't mark the page.
void CCfg11PropertyPage::ItemChanged(QTreeWidgetItem*, int column) {
    if (column == 0) MarkModified();
}

void CCfg11PropertyPage::Apply() {
    // Stored ahead of the null test, so the folder's switch is kept even when there is no plug-in
    // list.
    CPluginHost::SetUserFolderWanted(userFolder_->isChecked());
    if (!services_.plugins) return;
    // Sends the state of every row, changed or not. Row n is paired with plugins_[n], so the rows
    // must not be sorted or moved after ReadValues.
    for (int row = 0; row < list_->topLevelItemCount(); ++row)
        services_.plugins->SetPluginActive(plugins_[size_t(row)].id,
                                           list_->topLevelItem(row)->checkState(0) == Qt::Checked);
}
