#pragma once
// The address bar at the top of the main window, below the server list bar:
// the "IP/Port:" label, whose colour says whether the current server has a
// usable address, the address box (an edit field with a drop-down list of
// the current list's servers, or of a "/find" search), the step buttons and
// the add button. Its rules live in AddressBarModel.h.
#include <QLineEdit>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/events/Events.h"
#include "ui/Commands.h"
#include "ui/controls/SmallControls.h"
#include "views/AddressBarModel.h"

class CImageButton;
class CServerController;
class QListView;
class QToolButton;
class RowCountModel;

// The address box: the edit field and its pop-up list, whose rows it draws.
class CIPComboBox : public QLineEdit, public CEventListener {
    Q_OBJECT

public:
    static constexpr int kId = 11001;

    CIPComboBox(AddressBarModel& model, QWidget* parent = nullptr);
    ~CIPComboBox() override;

    // Listens to the timer while the list is open (once, by the bar).
    void Init(CEventSource* timer1000);

    bool IsDroppedDown() const;
    void ShowPopup();
    void HidePopup();
    QListView* Popup() const { return popup_; }
    // The rows changed: the list's count follows; widths are measured again.
    void RowsChanged();
    // The model's selection shows in the list.
    void ShowSelection();
    int ItemHeight() const;
    // The first row in view and how many fit.
    std::pair<int, int> RowsInView() const;

    // Draws row into rect; selected gives the highlight and focus frame.
    void DrawRow(QPainter& painter, const QRect& rect, int row, bool selected);

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

signals:
    // A row was chosen (click or Return in the open list).
    void rowChosen(bool byReturn);
    void deleteRequested();
    void stepRequested(int delta);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The popup's keys: true when swallowed.
    bool PopupKey(QKeyEvent* event);
    // Widens the columns to the texts of the rows in view.
    void MeasureRowsInView();
    // What a row needs to show every column whole at the widths measured.
    int RowsWidth() const;
    // The open list as wide as the rows in view need, within the screen.
    void FitPopupWidth();

    AddressBarModel& model_;
    QListView* popup_;
    RowCountModel* rows_;
    // address, game, players, map, find 1, find 2, name
    std::array<int, 7> widths_{};
    bool widthsValid_ = false;
};

class CIPPortDlgBar : public CInitDialogBar, public IAddressBarView, public ICommandTarget {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1196;
    static constexpr int kLabelId = 61376;
    static constexpr int kSpinId = 11002;
    static constexpr int kAddId = 11167;
    static constexpr int kAddPicture = 1235;

    struct Services {
        CServerController& controller;
        IAddressLookup& lookup;
        CEventSource* timer1000 = nullptr;
    };
    explicit CIPPortDlgBar(const Services& services, QWidget* parent = nullptr);
    ~CIPPortDlgBar() override;

    AddressBarModel& Model() { return model_; }
    CIPComboBox* Combo() const { return combo_; }
    CStaticEx* Label() const { return label_; }
    CImageButton* AddButton() const { return add_; }
    QToolButton* StepButton(bool up) const { return up ? up_ : down_; }
    // The label's colour while the current server has a usable address.
    ColorRef UsableColor() const;

    // The frame's "go to": the text as if typed.
    void SetAddress(std::string_view text);
    // Lets the bar serve the Find commands (once it is in the frame).
    void JoinCommandChain();

    // --- IAddressBarView ---
    bool IsDroppedDown() const override;
    void DropDown() override;
    void CloseUp() override;
    void RowsChanged() override;
    void ShowAddressState() override;
    void ShowText(const std::string& text) override;
    void ListChanged() override;

    bool UpdateCommand(int id, CommandState& state) override;
    void RunCommand(int id) override;

protected:
    void OnInitDialogBar() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TakeSelection();
    void Step(int delta);
    void DeleteSelected();

    Services services_;
    AddressBarModel model_;
    CStaticEx* label_;
    CIPComboBox* combo_;
    QToolButton* up_;
    QToolButton* down_;
    CImageButton* add_;
    // The list reopens at this top row once the deleted server went.
    int reopenTop_ = -1;
    CEndpoint reopenAfter_;
};
