/*
 * Builds three dialogs that act on the master connection. The search sends a query, waits for an
 * event on the management source and then lists what the connection holds; adding sends the chosen
 * user's id. The authorisation question and the away message do their sending in accept(), so
 * closing them any other way sends nothing. The dialogs keep references to the connection and, in
 * two of them, the user interface, which must therefore outlive them.
 */
#include "views/buddy/BuddyDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/events/DebugLog.h"
#include "foundation/text/StringEx.h"
#include "master/MasterConnection.h"
#include "model/UserInterface.h"
#include "ui/ControlIds.h"
#include "ui/SafeText.h"
#include "ui/list/HeadedColumns.h"
#include "views/buddy/BuddyListRules.h"

namespace {

constexpr char kTitle[] = "QVOX";
constexpr int kSearchTextsId = 63430;  // "Enter 1 to 64 characters to search for."
constexpr int kSelectUserId = 63431;   // "Select a user in the list first."

// These ids go through TranslatedOr, so their texts appear in English when there is no string
// table.
constexpr int kSearchTitleId = 64341, kAuthTitleId = 64342, kStatusTitleId = 64343, kUserAddedId = 64344;
constexpr int kUsernameId = 11418;  // "Username:"

QString Translated(unsigned id) { return QString::fromStdString(CStringEx::LoadTranslated(id)); }
// The string, or english without a string table.
std::string TranslatedOr(unsigned id, const char* english) {
    // An empty result is taken to mean that the string is missing.
    std::string text = CStringEx::LoadTranslated(id);
    return text.empty() ? english : text;
}

}  // namespace

void ShowUserAdded(core::IUserInterface& ui) {
    ui.ShowMessage(TranslatedOr(kUserAddedId, "User added! Waiting for authorisation."), kTitle,
                   core::MessageIcon::Information);
}

// Builds the widgets with their control ids, lays them out, and joins the management source last,
// when everything an event touches exists.
CBuddyListSearch::CBuddyListSearch(master::CMasterServerConnectionNew& connection, CEventSource& management,
                                   core::IUserInterface& ui, QWidget* parent)
    : QDialog(parent), connection_(connection), ui_(ui), results_(new QTreeWidget(this)), text_(new QLineEdit(this)),
      byEmail_(new QRadioButton(Translated(11458), this)), byName_(new QRadioButton(Translated(61237), this)),
      add_(new QPushButton(Translated(11459), this)) {
    setWindowTitle(QString::fromStdString(TranslatedOr(kSearchTitleId, "Search Buddy")));
    SetControlId(this, kTemplateId);
    SetControlId(results_, 11454);
    SetControlId(text_, 11457);
    SetControlId(byEmail_, 11458);
    SetControlId(byName_, 11099);
    SetControlId(add_, 11459);
    results_->setColumnCount(1);
    results_->setHeaderLabels({Translated(61237)});
    SetHeadedColumnWidth(results_->header(), 0, 200);
    results_->setRootIsDecorated(false);
    results_->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_->setSelectionMode(QAbstractItemView::SingleSelection);
    // One kind is chosen from the start, so a search without touching the buttons goes by e-mail.
    byEmail_->setChecked(true);
    // Nothing is selected yet; the selection handler below enables the button once a row is.
    add_->setEnabled(false);
    auto* search = new QPushButton(Translated(11462), this);
    SetControlId(search, 11462);
    search->setDefault(true);
    auto* close = new QPushButton(Translated(11460), this);
    SetControlId(close, 11460);

    auto* kinds = new QHBoxLayout;
    kinds->addWidget(byEmail_);
    kinds->addWidget(byName_);
    kinds->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QGridLayout(this);
    layout->addWidget(text_, 0, 0);
    layout->addWidget(search, 0, 1);
    layout->addLayout(kinds, 1, 0, 1, 2);
    layout->addWidget(results_, 2, 0, 1, 2);
    layout->addLayout(buttons, 3, 0, 1, 2);

    connect(search, &QPushButton::clicked, this, &CBuddyListSearch::Search);
    connect(text_, &QLineEdit::returnPressed, this, &CBuddyListSearch::Search);
    connect(add_, &QPushButton::clicked, this, &CBuddyListSearch::Add);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(results_, &QTreeWidget::itemSelectionChanged, this,
            [this] { add_->setEnabled(!results_->selectedItems().isEmpty()); });
    management.Connect(this, "CBuddyListSearch::CBuddyListSearch");
}

// Leaves the event source while the dialog is still whole, so that no event reaches OnEvent during
// destruction.
CBuddyListSearch::~CBuddyListSearch() { DisconnectAll(); }

// Only sends the query. The results come later through OnEvent, and until then the list keeps the
// rows of the search before.
void CBuddyListSearch::Search() {
    const std::string text = text_->text().toStdString();
    if (!buddylist::SearchTextFits(text)) {
        ui_.ShowMessage(CStringEx::LoadTranslated(kSearchTextsId), kTitle, core::MessageIcon::Warning);
        return;
    }
    // The master is sent 1 for a search by name and 0 for one by e-mail.
    const uint32_t kind = byName_->isChecked() ? 1 : 0;
    ConsoleTrace("Search: %s Type: %u\n", text.c_str(), kind);
    connection_.SendSearch(text, kind);
}

void CBuddyListSearch::Add() {
    // The button is disabled without a selection, but Add is public and can be called directly, so
    // the empty case is handled here too.
    const QList<QTreeWidgetItem*> selected = results_->selectedItems();
    if (selected.isEmpty()) {
        ui_.ShowMessage(CStringEx::LoadTranslated(kSelectUserId), kTitle, core::MessageIcon::Warning);
        return;
    }
    // The id comes from the row's user data, put there by FillResults, and not from the name
    // shown, since a name need not identify one user.
    connection_.SendAddBuddy(selected.front()->data(0, Qt::UserRole).toUInt());
    ShowUserAdded(ui_);
}

// Other events of the same source are ignored; the first argument tells which one it is.
void CBuddyListSearch::OnEvent(int, intptr_t a, intptr_t) {
    if (a == master::SearchResultReceived) FillResults();
}

// Replaces the rows with the connection's current results. An empty result leaves an empty list.
void CBuddyListSearch::FillResults() {
    results_->clear();
    for (const master::SearchResult& result : connection_.SearchResults()) {
        // The tree given as parent owns the item, and clear() deletes it at the next filling.
        auto* item = new QTreeWidgetItem(results_, {PeerText(result.name)});
        item->setData(0, Qt::UserRole, result.id);
    }
    // No row of the new list is selected, so there is nothing to add until the user picks one.
    add_->setEnabled(false);
}

// Copies the requester's id, as accept() needs it later and the record passed in may be gone by
// then.
CAuthRequestDlg::CAuthRequestDlg(master::CMasterServerConnectionNew& connection, core::IUserInterface& ui,
                                 const master::CBuddy& requester, QWidget* parent)
    : QDialog(parent), connection_(connection), ui_(ui), requesterId_(requester.id), text_(new QLabel(this)),
      addUser_(new QCheckBox(Translated(11519), this)) {
    setWindowTitle(QString::fromStdString(TranslatedOr(kAuthTitleId, "Authorization Request")));
    SetControlId(this, kTemplateId);
    SetControlId(text_, 11509);
    SetControlId(addUser_, 11519);
    // Whoever asks names themselves: one outside the list reads as such, so
    // a name that equals a buddy's or the user's passes for neither.
    const buddylist::NameMark mark = connection.FindBuddy(requester.id) < 0
                                         ? buddylist::NameMark::Stranger
                                         : buddylist::MarkFor(connection, requester.id, requester.name);
    // An unmarked name is shown through PeerText. A marked one is put together by MarkedName from
    // the name, the id and the mark, so the mark becomes part of the text.
    const std::string shown = ServerText(requester.name).toStdString();
    const QString name = mark == buddylist::NameMark::None
                             ? PeerText(requester.name)
                             : QString::fromStdString(buddylist::MarkedName(shown, requester.id, mark));
    // Set as plain text, so that markup within a name is displayed as characters instead of being
    // interpreted.
    SetPlainText(text_, QString::fromStdString(TranslatedOr(kUsernameId, "Username:")) + QLatin1Char(' ') + name);
    // The tick is set in either case and only the enabling differs. A disabled box still reads as
    // checked, so accept() adds an existing buddy as well.
    addUser_->setChecked(true);
    // A buddy already: the request is answered by adding them back.
    addUser_->setEnabled(connection.FindBuddy(requester.id) < 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(addUser_);
    layout->addWidget(buttons);
}

// Runs for Yes; No goes to reject() and skips it. With the box cleared nothing is sent from here,
// and the dialog just closes as accepted.
void CAuthRequestDlg::accept() {
    if (addUser_->isChecked()) {
        connection_.SendAddBuddy(requesterId_);
        ShowUserAdded(ui_);
    }
    QDialog::accept();
}

CAwayBox::CAwayBox(master::CMasterServerConnectionNew& connection, QWidget* parent)
    : QDialog(parent), connection_(connection), text_(new QLineEdit(this)) {
    setWindowTitle(QString::fromStdString(TranslatedOr(kStatusTitleId, "Status")));
    SetControlId(this, kTemplateId);
    SetControlId(text_, 11522);
    // Starts from the message now in the user's own record, so OK without editing keeps its text.
    text_->setText(ServerText(connection.OwnRecord().awayText));
    // Room for about forty characters of average width in the field's own font.
    text_->setMinimumWidth(text_->fontMetrics().averageCharWidth() * 40);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(buttons);
}

// The record is changed before SendStatus, which is given no text of its own. An empty field
// clears the message.
void CAwayBox::accept() {
    connection_.OwnRecord().awayText = text_->text().toStdString();
    connection_.SendStatus();
    QDialog::accept();
}
