/*
 * Declares an options page for the filter of one server list and a dialog that works on a map of
 * add-ons belonging to its caller. The page keeps its data in a model behind model_ and reaches
 * its widgets through plain pointers. The add-on map travels by reference through runAddOns, whose
 * bool result tells the page whether the dialog ended with OK.
 */
#pragma once
// The Filter page of the server list properties, and the add-ons dialog it
// opens to require or exclude server add-ons.
#include <array>
#include <functional>
#include <memory>

#include "dialogs/listprops/ListPropertiesPages.h"
#include "dialogs/listprops/ListPropertyPageWidgets.h"
#include "dialogs/options/OptionsPage.h"

#include <QDialog>

class CCountryTable;
class CServerFilterList;
class CServerList;
class QPlainTextEdit;
class QPushButton;

namespace listprops {
class FilterPageModel;
}

class CServerFilterPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1269;
    // filterChanged fires the list's FilterChanged with the page's handle.
    CServerFilterPage(CServerList& list, CServerFilterList& saved, const CCountryTable& countries,
                      const OptionsServices& services, std::function<void(intptr_t page)> filterChanged,
                      QWidget* parent = nullptr);
    // Kept out of line because FilterPageModel is just forward-declared here: destroying the
    // unique_ptr needs the complete type, so a destructor defaulted in the class would break files
    // that include this header alone.
    ~CServerFilterPage() override;
    bool TakeFields() override;
    void Apply() override;

    QComboBox* Saved() const { return saved_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* DelButton() const { return del_; }
    QCheckBox* PingCheck() const { return pingCheck_; }
    QLineEdit* Ping() const { return ping_; }
    // i runs from 0 to 13, two boxes for each of the seven ranges. Neither the cast nor operator[]
    // checks it, so the caller must stay in that span.
    QLineEdit* Range(int i) const { return ranges_[size_t(i)]; }
    QComboBox* Game() const { return choice_.game; }
    QPlainTextEdit* AddOns() const { return addOns_; }
    QPushButton* ChangeAddOns() const { return change_; }
    // Runs the add-ons dialog; tests replace it (true for OK).
    std::function<bool(int game, std::unordered_map<std::string, uint8_t>& addOns)> runAddOns;

protected:
    void ReadValues() override;

private:
    void Show();
    void Take();
    void Changed();
    void ShowName();
    void FillSaved();
    void ChangeAddOnsClicked();

    std::unique_ptr<listprops::FilterPageModel> model_;
    // Neither the list nor the country table is owned; both must outlive the page.
    CServerList& list_;
    const CCountryTable& countries_;
    QComboBox* saved_;
    QPushButton* add_;
    QPushButton* del_;
    QCheckBox* timeout_;
    QCheckBox* pingCheck_;
    QLineEdit* ping_;
    QCheckBox* password_;
    ServerChoiceBoxes choice_;
    QPlainTextEdit* addOns_;
    QPushButton* change_;
    std::array<QLineEdit*, 14> ranges_{};  // min and max of the seven ranges
    bool showing_ = false;
};

class CFilterAddOnsDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateHeight = 100;  // the dialog with one box
    static constexpr int kRowHeight = 20;
    CFilterAddOnsDlg(const std::set<std::string>& collected, int game,
                     std::unordered_map<std::string, uint8_t>& addOns, QWidget* parent = nullptr);
    const std::vector<QCheckBox*>& Boxes() const { return boxes_; }
    QPushButton* ClearButton() const { return clear_; }
    void accept() override;

private:
    // Refers to the caller's map, which therefore has to outlive the dialog.
    std::unordered_map<std::string, uint8_t>& addOns_;
    std::vector<listprops::AddOnBox> names_;
    std::vector<QCheckBox*> boxes_;
    QPushButton* clear_;
};
