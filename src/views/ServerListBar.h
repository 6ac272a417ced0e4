#pragma once
// The server list bar at the top of the main window: a label and the list
// selector, a combo box whose rows show each list's name, server count,
// file name, kind and the pictures of its games. It also runs the server
// list menu's Delete and the two exports, all refused in secure mode.
#include <QComboBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/events/Events.h"
#include "foundation/text/Helpers.h"
#include "ui/Commands.h"
#include "ui/WindowTranslator.h"
#include "ui/controls/DropDown.h"
#include "views/ServerBarRules.h"

class CServerController;
class QLabel;
class QPainter;
class QRect;
namespace core {
class IUserInterface;
}

// Where an export goes: a save dialog that asks before overwriting.
class ISaveFileChooser {
public:
    struct Request {
        QString filter;         // Qt form: "Label (*.x);;All files (*)"
        QString defaultSuffix;  // appended to a name typed without one
        QString defaultName;    // proposed file name; may be empty
    };
    virtual ~ISaveFileChooser() = default;
    // The chosen path; none when cancelled.
    virtual std::optional<std::string> ChooseSaveFile(const Request& request) = 0;
};

// QFileDialog over parent.
class CQtSaveFileChooser final : public ISaveFileChooser {
public:
    explicit CQtSaveFileChooser(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> ChooseSaveFile(const Request& request) override;

private:
    QWidget* parent_;
};

// The selected look of a drop-down row in widget: the focus frame over rect;
// gives the text colour (the window colour, or textBase where that would
// not stand out from the highlight, as in dark palettes).
ColorRef DrawSelectedRow(QPainter& painter, const QRect& rect, const QWidget* widget, ColorRef background,
                         ColorRef textBase);

// The label groups the two top bars share, so their fields line up: the
// server list bar's label (11363) and the address bar's (61376).
const ControlGroups& TopBarLabelGroups();

class CServerListComboBox : public CWideComboBox {
    Q_OBJECT

public:
    CServerListComboBox(CServerController& controller, QWidget* parent = nullptr);

    ServerListBarRows& Rows() { return rows_; }
    // Rebuilds the rows and gives the combo as many items; the selected
    // list's row stays selected.
    void RebuildRows();
    // Selects the row of list; nothing when no row has it.
    void SelectRowOfList(int list);
    // The list of the selected row (the stored one when none is selected).
    int SelectedList() const { return rows_.ListAt(currentIndex()); }
    bool IsDroppedDown() const { return droppedDown_; }
    int ItemHeight() const;

    // Draws row into rect; selected gives the highlight and focus frame.
    void DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) const;

    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    int RowsWidth() const override;

private:
    // The widest name, count and kind of every row.
    struct TextWidths {
        int name = 0, count = 0, kind = 0;
    };
    TextWidths MeasureTexts() const;

    ServerListBarRows rows_;
    bool droppedDown_ = false;
};

class CServerListDlgBar : public QWidget, public CEventListener, public ICommandTarget {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 128;
    static constexpr int kLabelId = 11363;
    static constexpr int kComboId = 11000;
    static constexpr int kCmdDelete = 40016;
    static constexpr int kCmdExportSslf = 32828;
    static constexpr int kCmdExportFavsvrs = 32830;

    struct Services {
        CServerController& controller;
        core::IUserInterface& ui;
        // Null: the bar's own save dialog.
        ISaveFileChooser* files = nullptr;
    };
    explicit CServerListDlgBar(const Services& services, QWidget* parent = nullptr);
    ~CServerListDlgBar() override;

    CServerListComboBox* Combo() const { return combo_; }
    QLabel* Label() const { return label_; }

    // Makes the list of the selected row current.
    void SelectList();
    void DeleteList();
    // kind: kCmdExportSslf or kCmdExportFavsvrs.
    void ExportList(int kind);

    // Lets the bar serve its commands in its window (once it is in the
    // frame); it leaves the chain when it goes.
    void JoinCommandChain();

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;
    bool UpdateCommand(int id, CommandState& state) override;
    void RunCommand(int id) override;

private:
    Services services_;
    std::unique_ptr<ISaveFileChooser> ownFiles_;
    QLabel* label_;
    CServerListComboBox* combo_;
    // Answers of a delete that come after the bar went find it gone.
    std::shared_ptr<CServerListDlgBar*> self_ = std::make_shared<CServerListDlgBar*>(this);
};
