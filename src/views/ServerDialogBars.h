#pragma once
// The six small bars of the main window's rebar. Five edit a field of the
// current server (join password, Admin-Mod key and password, player name,
// reserved slots, comment) and write every edit back at once; the sixth
// chooses which saved filter the current list shows its servers through.
// Their rules live in ServerBarRules.h.
#include <QComboBox>
#include <QWidget>
#include <functional>

#include "foundation/events/Events.h"
#include "ui/controls/DropDown.h"
#include "ui/controls/ImageButton.h"
#include "ui/WindowTranslator.h"
#include "views/ServerBarRules.h"

class CMainFrame;
class CServerController;
class CServerFilterList;
class QCheckBox;
class QPainter;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
namespace core {
class CPlayerNameList;
}

// A picture of the small tool buttons, drawn on the key colour at 16 and
// 32 pixels.
CImageButton::Bitmap DrawnBitmap(const std::function<void(QPainter&)>& draw);

// A bar: a row of controls, translated with its groups, listening to the
// controller.
class CServerDialogBar : public QWidget, public CEventListener {
    Q_OBJECT

public:
    CServerDialogBar(CServerController& controller, const char* objectName, QWidget* parent);
    ~CServerDialogBar() override;

protected:
    // A label of the bar (its template text, which the translation replaces).
    QLabel* AddLabel(int id, const char* text);
    QCheckBox* AddCheckBox(int id, const char* text);
    void AddControl(QWidget* control, int id, int stretch = 0);
    // Translates the bar once its controls are in.
    void Translate(const ControlGroups& groups);

    CServerController& controller_;
};

class CPasswordDlgBar : public CServerDialogBar {
    Q_OBJECT

public:
    explicit CPasswordDlgBar(CServerController& controller, QWidget* parent = nullptr);
    QLineEdit* Edit() const { return edit_; }
    QCheckBox* HideBox() const { return hide_; }
    QCheckBox* SaveBox() const { return save_; }
    QCheckBox* PublicBox() const { return public_; }
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    ServerBarFields::Password Fields() const;
    void Show(const ServerBarFields::Password& fields);
    void WriteBack();
    void HideClicked();

    QLineEdit* edit_;
    QCheckBox* hide_;
    QCheckBox* save_;
    QCheckBox* public_;
};

class CAdminModPasswordDlgBar : public CServerDialogBar {
    Q_OBJECT

public:
    explicit CAdminModPasswordDlgBar(CServerController& controller, QWidget* parent = nullptr);
    QLineEdit* KeyEdit() const { return key_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QCheckBox* HideBox() const { return hide_; }
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    ServerBarFields::AdminMod Fields() const;
    void Show(const ServerBarFields::AdminMod& fields);

    QLineEdit* key_;
    QLineEdit* password_;
    QCheckBox* hide_;
    QCheckBox* save_;
};

// The player names box: the names of the player name list, sorted; Return
// adds the typed name, Delete in the open list removes the highlighted one.
class CPlayerNamesComboBox : public CWideComboBox {
    Q_OBJECT

public:
    using CWideComboBox::CWideComboBox;
    void showPopup() override;
    std::function<void()> aboutToOpen;
};

class CPlayerNamesDlgBar : public CServerDialogBar {
    Q_OBJECT

public:
    CPlayerNamesDlgBar(CServerController& controller, core::CPlayerNameList& names, QWidget* parent = nullptr);
    CPlayerNamesComboBox* Combo() const { return combo_; }
    CImageButton* DeleteButton() const { return delete_; }
    // Fills the box from the list, keeping the text.
    void Refill();
    // Removes the box's text from the list (the delete button).
    void RemoveName();
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    core::CPlayerNameList& names_;
    CPlayerNamesComboBox* combo_;
    CImageButton* delete_;
    // The game of the current server at the last new server: one for the
    // program, as there is one bar.
    int lastGame_ = -1;
};

class CReservedSlotsDlgBar : public CServerDialogBar {
    Q_OBJECT

public:
    explicit CReservedSlotsDlgBar(CServerController& controller, QWidget* parent = nullptr);
    QComboBox* Combo() const { return combo_; }
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    QComboBox* combo_;
};

class CCommentDlgBar : public CServerDialogBar {
    Q_OBJECT

public:
    explicit CCommentDlgBar(CServerController& controller, QWidget* parent = nullptr);
    QPlainTextEdit* Edit() const { return edit_; }
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    QPlainTextEdit* edit_;
};

class CServerFilterDlgBar : public CServerDialogBar {
    Q_OBJECT

public:
    // showProperties opens the current list's properties on the Filter page.
    CServerFilterDlgBar(CServerController& controller, const CServerFilterList& filters,
                        std::function<void()> showProperties, QWidget* parent = nullptr);
    QComboBox* Combo() const { return combo_; }
    CImageButton* PropertiesButton() const { return properties_; }
    void Refill();
    // The filter of the chosen item becomes the current list's.
    void ApplyFilter();
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    const CServerFilterList& filters_;
    std::function<void()> showProperties_;
    QComboBox* combo_;
    CImageButton* properties_;
};

// Everything the bars work with.
struct ServerDialogBarServices {
    CServerController& controller;
    core::CPlayerNameList& names;
    const CServerFilterList& filters;
    std::function<void()> showFilterProperties;
};
// Puts the six bars into the frame's rebar.
void InstallServerDialogBars(CMainFrame& frame, const ServerDialogBarServices& services);
