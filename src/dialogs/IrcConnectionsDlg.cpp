/*
 * Edits the stored IRC connection settings and starts or stops the connections made from them. The
 * rows of the list run parallel to the vector that ReadAll returns and to the connections object,
 * where row r is number r + 1. A change reads the stored settings, alters one entry and goes
 * through Store, which writes them, reloads the connections and fills the list again. The dialog
 * for one connection stores nothing itself: it takes settings in and hands new ones back through
 * Values. A timer keeps the state column and the buttons current in between.
 */
#include "dialogs/IrcConnectionsDlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/text/StringEx.h"
#include "foundation/text/Translator.h"
#include "launch/irc/IrcConnections.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"
#include "ui/list/HeadedColumns.h"

namespace {

enum : int {
    kNameColumnId = 62701, kServerColumnId = 62702, kStateColumnId = 62703,
    kAddId = 62704, kEditId = 62705, kRemoveId = 62706, kConnectId = 62707, kDisconnectId = 62708,
    kCloseId = 62111,
    kNameId = 62711, kHostId = 62712, kPortId = 62713, kTlsId = 62714, kCaFileId = 62715, kNickId = 62716,
    kUserId = 62717, kRealNameId = 62718, kPasswordId = 62719, kChannelsId = 62720, kAutoConnectId = 62721,
    kBurstId = 62722, kLineMsId = 62723,
    kOkId = 1, kCancelId = 2,
};

QString ToQt(const std::string& text) { return QString::fromStdString(text); }
// Blanks at both ends are dropped, so text of blanks alone becomes empty.
std::string TrimmedText(const QString& text) { return text.trimmed().toStdString(); }

QLabel* Label(QWidget* parent, int id, const char* text, QWidget* buddy) {
    auto* label = new QLabel(parent);
    SetControlId(label, id, QString::fromUtf8(text));
    // With a buddy set, the shortcut marked by & in the label moves the focus to the field.
    label->setBuddy(buddy);
    return label;
}

// The range has to be set before the value, because a spin box clamps a value to its present
// range: with the default of 0 to 99, a port of 6697 would become 99. A stored value outside low
// to high is shown as the nearer limit.
QSpinBox* Spin(QWidget* parent, int id, int low, int high, int value) {
    auto* spin = new QSpinBox(parent);
    SetControlId(spin, id);
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

}  // namespace

// Copies v into the fields and does not keep it. Values reads the same fields back, so a new
// setting needs a line in both places.
CIrcConnectionDlg::CIrcConnectionDlg(const IrcConnectionSettings& v, QWidget* parent) : QDialog(parent) {
    SetControlId(this, kDialogId, QStringLiteral("!IRC Connection"));
    const auto edit = [this](int id, const std::string& text) {
        auto* line = new QLineEdit(ToQt(text), this);
        SetControlId(line, id);
        return line;
    };
    name_ = edit(kNameId, v.name);
    host_ = edit(kHostId, v.host);
    // A port of 0 counts as not set. The range would turn it into 1, so 6697 is put in its place
    // first.
    port_ = Spin(this, kPortId, 1, 65535, static_cast<int>(v.port ? v.port : 6697));
    tls_ = new QCheckBox(this);
    SetControlId(tls_, kTlsId, QStringLiteral("!Use &TLS"));
    tls_->setChecked(v.tls);
    caFile_ = edit(kCaFileId, v.caFile);
    nick_ = edit(kNickId, v.nick);
    user_ = edit(kUserId, v.user);
    realName_ = edit(kRealNameId, v.realName);
    password_ = edit(kPasswordId, v.password);
    password_->setEchoMode(QLineEdit::Password);
    // The channels are a list in the settings but one line of text here. Values splits the line
    // again with the matching parse call and the same last argument, so the two calls must change
    // together.
    channels_ = edit(kChannelsId, CStringArrayEx::JoinCommandLine(v.channels, true));
    autoConnect_ = new QCheckBox(this);
    SetControlId(autoConnect_, kAutoConnectId, QStringLiteral("!Connect &automatically"));
    autoConnect_->setChecked(v.autoConnect);
    burst_ = Spin(this, kBurstId, 1, 100, static_cast<int>(v.burst));
    lineMs_ = Spin(this, kLineMsId, 0, 60000, static_cast<int>(v.lineMs));
    // Concerns the arrows only; values between the steps can still be typed.
    lineMs_->setSingleStep(100);

    auto* form = new QFormLayout;
    form->addRow(Label(this, kNameId, "!&Name:", name_), name_);
    form->addRow(Label(this, kHostId, "!&Host:", host_), host_);
    form->addRow(Label(this, kPortId, "!&Port:", port_), port_);
    form->addRow(QString(), tls_);
    form->addRow(Label(this, kCaFileId, "!&CA file:", caFile_), caFile_);
    form->addRow(Label(this, kNickId, "!Nic&k:", nick_), nick_);
    form->addRow(Label(this, kUserId, "!&User:", user_), user_);
    form->addRow(Label(this, kRealNameId, "!&Real name:", realName_), realName_);
    form->addRow(Label(this, kPasswordId, "!Pass&word:", password_), password_);
    form->addRow(Label(this, kChannelsId, "!C&hannels:", channels_), channels_);
    form->addRow(QString(), autoConnect_);
    form->addRow(Label(this, kBurstId, "!&Burst (lines):", burst_), burst_);
    form->addRow(Label(this, kLineMsId, "!&Line interval (ms):", lineMs_), lineMs_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), kOkId, QStringLiteral("OK"));
    SetControlId(buttons->button(QDialogButtonBox::Cancel), kCancelId, QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A connection needs somewhere to connect to.
    const auto check = [this, buttons] { buttons->button(QDialogButtonBox::Ok)->setEnabled(!host_->text().trimmed().isEmpty()); };
    connect(host_, &QLineEdit::textChanged, this, check);
    // The host was filled in before the signal was connected, so the first state of OK must be set
    // by hand.
    check();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    TranslateDialog(this, kDialogId);
}

// Starts from default settings and not from those given to the constructor, so a setting without a
// field in this dialog would come back with its default.
IrcConnectionSettings CIrcConnectionDlg::Values() const {
    IrcConnectionSettings v;
    v.name = TrimmedText(name_->text());
    v.host = TrimmedText(host_->text());
    v.port = static_cast<unsigned>(port_->value());
    v.tls = tls_->isChecked();
    v.caFile = TrimmedText(caFile_->text());
    v.nick = TrimmedText(nick_->text());
    v.user = TrimmedText(user_->text());
    v.realName = TrimmedText(realName_->text());
    // The password is the one text that is not trimmed: blanks at its ends count as part of it.
    v.password = password_->text().toStdString();
    CStringArrayEx::ParseCommandLine(v.channels, TrimmedText(channels_->text()), true);
    v.autoConnect = autoConnect_->isChecked();
    v.burst = static_cast<unsigned>(burst_->value());
    v.lineMs = static_cast<unsigned>(lineMs_->value());
    return v;
}

CIrcConnectionsDlg::CIrcConnectionsDlg(CIrcConnections& connections, QWidget* parent)
    : QDialog(parent), connections_(connections) {
    SetControlId(this, kDialogId, QStringLiteral("!IRC Connections"));
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setColumnCount(3);
    // Fill sets the widths of the first two columns only; the state column takes the space left
    // over.
    list_->header()->setStretchLastSection(true);
    const auto button = [this](int id, const char* text) {
        auto* b = new QPushButton(this);
        SetControlId(b, id, QString::fromUtf8(text));
        return b;
    };
    QPushButton* add = button(kAddId, "!&Add...");
    edit_ = button(kEditId, "!&Edit...");
    remove_ = button(kRemoveId, "!&Remove");
    connect_ = button(kConnectId, "!&Connect");
    disconnect_ = button(kDisconnectId, "!&Disconnect");
    QPushButton* close = button(kCloseId, "!Close");

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add, edit_, remove_, connect_, disconnect_}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    // The values are read while the dialog object still exists, and only after OK; a cancelled one
    // leaves the stored settings alone.
    connect(add, &QPushButton::clicked, this, [this] {
        IrcConnectionSettings fresh;
        fresh.nick = "qvox";
        CIrcConnectionDlg dialog(fresh, this);
        if (dialog.exec() == QDialog::Accepted) AddConnection(dialog.Values());
    });
    connect(edit_, &QPushButton::clicked, this, [this] { EditCurrent(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { EditCurrent(); });
    connect(remove_, &QPushButton::clicked, this, [this] { RemoveConnection(CurrentRow()); });
    connect(connect_, &QPushButton::clicked, this, [this] { ConnectRow(CurrentRow(), true); });
    connect(disconnect_, &QPushButton::clicked, this, [this] { ConnectRow(CurrentRow(), false); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // This also fires while Fill rebuilds the rows, so UpdateButtons must cope with a list that is
    // only partly filled.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });

    TranslateDialog(this, kDialogId);
    QStringList headers;
    // The column titles are looked up one by one, with the English text used where the translator
    // returns an empty string.
    const std::pair<int, const char*> columns[] = {{kNameColumnId, "Name"}, {kServerColumnId, "Server"}, {kStateColumnId, "State"}};
    for (const auto& [id, text] : columns) {
        const std::string translated = CTranslator::Global().GetString(id);
        headers << (translated.empty() ? QString::fromUtf8(text) : ToQt(translated));
    }
    list_->setHeaderLabels(headers);
    // The states change while the dialog is open.
    refresh_ = new QTimer(this);
    connect(refresh_, &QTimer::timeout, this, [this] { RefreshStates(); });
    // A state changed by the connection itself shows after about a second at most; ConnectRow
    // refreshes at once.
    refresh_->start(1000);
    // Comes after the header labels, because the titles count when the columns are sized to their
    // contents.
    Fill();
    // The size hint is raised to at least 560 by 260 in each direction: a hint of 400 by 300 gives
    // 560 by 300.
    resize(sizeHint().expandedTo(QSize(560, 260)));
}

// Gives -1 when no row is current. Callers that add 1 then ask Find for number 0 and test the
// result for null.
int CIrcConnectionsDlg::CurrentRow() const {
    const QTreeWidgetItem* item = list_->currentItem();
    return item ? list_->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
}

void CIrcConnectionsDlg::Fill() {
    // Must be read before clear, which drops the current item.
    const int row = CurrentRow();
    list_->clear();
    for (size_t i = 0; i < connections_.Count(); ++i) {
        // Connections are numbered from 1, so i + 1 runs from 1 to Count.
        const IrcConnectionSettings& s = connections_.Find(static_cast<int>(i) + 1)->Settings();
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, ToQt(s.name));
        item->setText(1, ToQt(s.host + ":" + std::to_string(s.port) + (s.tls ? " (TLS)" : "")));
    }
    // Keeps the selection at the same place: after the last of three rows is removed, row 2 is
    // clamped to 1, and -1 becomes 0. An empty list is left out, since the upper limit would be
    // -1, below the lower one.
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(std::clamp(row, 0, list_->topLevelItemCount() - 1)));
    for (int column : {0, 1}) {
        list_->resizeColumnToContents(column);
        // Leaves 16 pixels beside the contents and at least 100 in all: 70 becomes 100, and 120
        // becomes 136.
        SetHeadedColumnWidth(list_->header(), column, std::max(list_->columnWidth(column) + 16, 100));
    }
    RefreshStates();
    UpdateButtons();
}

// Changes the texts in place, so the selection survives the timer. A row without a connection
// keeps its old text.
void CIrcConnectionsDlg::RefreshStates() {
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (const CIrcConnection* c = connections_.Find(i + 1)) list_->topLevelItem(i)->setText(2, ToQt(c->StateText()));
    UpdateButtons();
}

// Without a current connection the four buttons are off. Otherwise exactly one of Connect and
// Disconnect is on: a connection in a state other than Idle, even one not yet connected, can be
// stopped.
void CIrcConnectionsDlg::UpdateButtons() {
    const CIrcConnection* c = connections_.Find(CurrentRow() + 1);
    edit_->setEnabled(c != nullptr);
    remove_->setEnabled(c != nullptr);
    const bool idle = c && c->GetState() == CIrcConnection::State::Idle;
    connect_->setEnabled(idle);
    disconnect_->setEnabled(c && !idle);
}

// The order matters: Reload must find the new settings already written, and Fill shows what the
// connections hold after it.
void CIrcConnectionsDlg::Store(const std::vector<IrcConnectionSettings>& all) {
    IrcConnectionSettings::WriteAll(all);
    connections_.Reload();
    Fill();
}

void CIrcConnectionsDlg::AddConnection(const IrcConnectionSettings& values) {
    std::vector<IrcConnectionSettings> all = IrcConnectionSettings::ReadAll();
    all.push_back(values);
    Store(all);
    // Fill keeps the old row selected, so the new connection, appended at the end, is selected
    // afterwards.
    list_->setCurrentItem(list_->topLevelItem(list_->topLevelItemCount() - 1));
}

void CIrcConnectionsDlg::ReplaceConnection(int row, const IrcConnectionSettings& values) {
    std::vector<IrcConnectionSettings> all = IrcConnectionSettings::ReadAll();
    // The row is checked against the settings just read and not against the list on screen; one
    // out of range, such as -1, changes nothing.
    if (row < 0 || size_t(row) >= all.size()) return;
    all[size_t(row)] = values;
    Store(all);
}

void CIrcConnectionsDlg::RemoveConnection(int row) {
    std::vector<IrcConnectionSettings> all = IrcConnectionSettings::ReadAll();
    if (row < 0 || size_t(row) >= all.size()) return;
    // Later entries move up by one: with row 1 of three removed, the former row 2 becomes row 1,
    // and Fill selects it.
    all.erase(all.begin() + row);
    Store(all);
}

void CIrcConnectionsDlg::ConnectRow(int row, bool connect) {
    CIrcConnection* c = connections_.Find(row + 1);
    if (!c) return;
    connect ? c->Start() : c->Stop();
    RefreshStates();
}

// The row is taken before the dialog opens and used after it closes. The connection serves only to
// fill the dialog and is not touched again once the settings are stored and reloaded.
void CIrcConnectionsDlg::EditCurrent() {
    const int row = CurrentRow();
    const CIrcConnection* c = connections_.Find(row + 1);
    if (!c) return;
    CIrcConnectionDlg dialog(c->Settings(), this);
    if (dialog.exec() == QDialog::Accepted) ReplaceConnection(row, dialog.Values());
}
