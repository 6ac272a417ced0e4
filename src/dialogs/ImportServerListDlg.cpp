// Before Qt: the model has fields named "slots", a word Qt defines.
#include "model/AllServerLists.h"
#include "model/ServerList.h"
#include "dialogs/ImportServerListDlg.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"
#include "dialogs/FileChooser.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "model/ServerEntry.h"
#include "model/UserInterface.h"
#include "program/QVOXApp.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"

namespace {

enum : int {
    kDontSaveId = 11055,
    kSaveId = 11056,
    kConvertId = 11057,
    kConvertFileId = 11058,
    kBrowseId = 11059,
};

constexpr unsigned kStrAllFiles = 61217;
constexpr unsigned kStrOverwriteUnread = 64596;
constexpr unsigned kStrReplaceListInUse = 64597;
constexpr unsigned kStrServerListFiles = 61218;

// The file dialog of an import kind: its label's string and file pattern.
struct KindFile {
    unsigned label;
    const char* pattern;
    // The format in which AddList looks the file up and loads it.
    uint32_t loadType;
};
// Read at kind - 1, so the rows must follow the numeric order of core::ImportKind: a kind of 1
// takes the favsvrs.dat row.
constexpr KindFile kKindFiles[] = {
    {61332, "favsvrs.dat", CServerList::kFavsvrs},
    {61330, "*.sslf", CServerList::kSSLF},
    {61442, "serverbrowser.vdf", CServerList::kServerBrowserVdf},
};

// The specific pattern comes first, since a Qt file dialog starts with the first filter it is
// given.
std::vector<core::FileFilter> Filters(unsigned label, const std::string& pattern) {
    return {{CStringEx::LoadTranslated(label), pattern}, {CStringEx::LoadTranslated(kStrAllFiles), "*.*"}};
}

}  // namespace

CImportServerListDlg::CImportServerListDlg(Services services, QWidget* parent)
    : QDialog(parent), services_(services), file_(new QLineEdit(this)), browse_(new QPushButton(this)) {
    SetControlId(this, kDialogId, QStringLiteral("!Import server list"));
    auto* group = new QButtonGroup(this);
    // A row's position is also its index in options_ and the SaveOption value that Option returns,
    // so the rows must keep the order of that enum.
    const struct {
        int id;
        const char* text;
    } radios[] = {{kDontSaveId, "!Don't save server list"},
                  {kSaveId, "!Save in the original type and file"},
                  {kConvertId, "!Convert to QVOX server list"}};
    auto* layout = new QVBoxLayout(this);
    for (int option = 0; option < 3; ++option) {
        options_[option] = new QRadioButton(this);
        SetControlId(options_[option], radios[option].id, QString::fromUtf8(radios[option].text));
        group->addButton(options_[option], option);
        layout->addWidget(options_[option]);
    }
    SetControlId(file_, kConvertFileId);
    file_->setMinimumWidth(file_->fontMetrics().averageCharWidth() * 48);
    SetControlId(browse_, kBrowseId, QStringLiteral("!Browse..."));
    auto* file = new QHBoxLayout;
    // The file belongs to the option above it.
    file->setContentsMargins(style()->pixelMetric(QStyle::PM_IndicatorWidth) + 4, 0, 0, 0);
    file->addWidget(file_, 1);
    file->addWidget(browse_);
    layout->addLayout(file);
    QDialogButtonBox* buttons = MakeOkCancel(this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    TranslateDialog(this, kDialogId);

    options_[kDontSave]->setChecked(true);
    // idClicked answers the user's clicks and not setChecked, so code that checks an option itself
    // must call UpdateEnabled afterwards.
    connect(group, &QButtonGroup::idClicked, this, [this] { UpdateEnabled(); });
    connect(file_, &QLineEdit::textChanged, this, [this] { UpdateEnabled(); });
    connect(browse_, &QPushButton::clicked, this, [this] { Browse(); });
    UpdateEnabled();
}

// The loop index is the SaveOption value; with no button checked the answer is kDontSave, the
// choice that writes no file.
int CImportServerListDlg::Option() const {
    for (int option = 0; option < 3; ++option)
        if (options_[option]->isChecked()) return option;
    return kDontSave;
}

std::string CImportServerListDlg::ConvertFile() const { return file_->text().toStdString(); }

void CImportServerListDlg::UpdateEnabled() {
    const bool convert = Option() == kConvert;
    file_->setEnabled(convert);
    browse_->setEnabled(convert);
    // A converted list needs a file to go to.
    ok_->setEnabled(!convert || !file_->text().isEmpty());
}

void CImportServerListDlg::Browse() {
    // The version is padded to two digits: 28 gives "sl28" and 7 would give "sl07".
    const std::string extension = StrFormat("sl%02d", CServerEntry::kListFileVersion);
    // Starts where the proposed file lies, else beside the imported one.
    std::string folder = std::filesystem::path(ConvertFile()).parent_path().string();
    if (folder.empty()) folder = std::filesystem::path(imported_).parent_path().string();
    // mustExist is false here, because the converted list may go to a file that does not exist
    // yet. A cancelled choice leaves the edit as it was.
    IOpenFileChooser::Request request{Filters(kStrServerListFiles, "*." + extension), folder, false};
    if (const std::optional<std::string> path = services_.files.ChooseOpenFile(request))
        file_->setText(QString::fromStdString(*path));
}

// Only the convert option can lead to a question; the other two close the dialog at once. The
// answer reaches AddList through replace_, which Import reads only after the dialog has closed.
void CImportServerListDlg::accept() {
    const std::string file = ConvertFile();
    CAllServerLists& lists = services_.lists;
    // Cleared on each OK, or a Yes given in an earlier run of the dialog would still count for
    // this one.
    replace_ = false;
    if (Option() == kConvert) {
        // Two lists never save to one file: a loaded list's file takes the
        // converted servers in that list, once the user agrees.
        const int user = lists.FindInUse(file, CServerList::kNative);
        std::string question;
        // A loaded list's file is tested first, so a file that is both in use and refused gets the
        // question about replacing the list.
        if (user >= 0) {
            const CServerList& list = *lists.GetAt(user);
            question = CStringEx::FormatTranslated(kStrReplaceListInUse, list.displayName.c_str(), list.saveFile.c_str());
        } else if (lists.IsRefused(file)) {
            question = CStringEx::FormatTranslated(kStrOverwriteUnread, file.c_str());
        }
        if (!question.empty()) {
            if (services_.ui.Ask(question, core::CQVOXApp::GetProductName(), core::MessageButtons::YesNoDefaultNo,
                                 core::MessageIcon::Warning) != core::MessageAnswer::Yes)
                return;
            // A list in use is only noted here, since the servers to put into it are not loaded
            // before AddList runs. A refused file is released at once, and only after a Yes.
            if (user >= 0)
                replace_ = true;
            else
                lists.Release(file);
        }
    }
    QDialog::accept();
}

// Goes from the file choice through the save question to AddList. An accepted dialog is not enough
// for Accepted: AddList can still return -1, which gives Rejected.
int CImportServerListDlg::Import(core::ImportKind kind, const std::filesystem::path& startFolder) {
    // Must come before the table is read, because kind - 1 is used as an index without another
    // check.
    if (kind < core::kImportHLFavourites || kind > core::kImportSteam) return Rejected;
    const KindFile& files = kKindFiles[kind - 1];
    const std::optional<std::string> path =
        services_.files.ChooseOpenFile({Filters(files.label, files.pattern), startFolder.string(), true});
    if (!path || path->empty()) return Rejected;
    // Set before the dialog runs, so that Browse can start in this file's folder when the proposed
    // path has none. It stays set when the dialog is then cancelled.
    imported_ = *path;
    // The chosen name keeps its extension: "favsvrs.dat.sl28".
    file_->setText(QString::fromStdString(StrFormat("%s.sl%02d", path->c_str(), CServerEntry::kListFileVersion)));
    // No writer exists for Steam's file.
    options_[kSaveOriginal]->setEnabled(kind != core::kImportSteam);
    // The dialog can run more than once, and an option checked last time may be disabled for this
    // kind. The state is therefore reset, and UpdateEnabled called by hand.
    options_[kDontSave]->setChecked(true);
    UpdateEnabled();
    if (exec() != Accepted) return Rejected;
    return AddList(*path, kind) >= 0 ? Accepted : Rejected;
}

// Returns the index of the list that holds the imported servers, or -1 when nothing was added or
// replaced. Relies on kind having passed the range check in Import and on replace_ as accept left
// it.
int CImportServerListDlg::AddList(const std::string& path, core::ImportKind kind) {
    CAllServerLists& lists = services_.lists;
    const uint32_t loadType = kKindFiles[kind - 1].loadType;
    if (lists.BringForwardIfInUse(path, loadType)) return -1;
    // Converting loads the list just as saving in the original type does; its file and type are
    // changed afterwards.
    const int option = Option();
    // A file that does not read is named with its reason by LoadList.
    const int index = lists.LoadList({path}, nullptr, nullptr, false, option == kDontSave, loadType);
    if (index < 0) return -1;
    int result = index;
    if (option == kConvert) {
        // The index is looked up again instead of being kept from accept, because LoadList has run
        // since then. Without the user's agreement it stays -1, and the new list keeps its
        // servers.
        const int user = replace_ ? lists.FindInUse(ConvertFile(), CServerList::kNative) : -1;
        // The second test keeps a list from being replaced by itself. If the list in use is no
        // longer found, the new list takes over the file instead.
        if (user >= 0 && user != index) {
            lists.ReplaceServers(user, index);
            // The caller gets the list that received the servers: with user 1 and index 4 the
            // result is 1.
            result = user;
        } else {
            // Only the place and format of later saves change here; the servers stay as they were
            // loaded.
            CServerList& list = *lists.GetAt(index);
            list.saveFile = ConvertFile();
            list.saveType = CServerList::kNative;
            list.filesExist = true;  // the program's own file from now on
        }
    }
    // Reached for an added and for a replaced list alike, but not after a failed load.
    lists.StartResolving();
    return result;
}
