#pragma once
// The Main, search and web pages of the server list properties.
#include <array>
#include <functional>
#include <string>
#include <tuple>

#include "dialogs/listprops/ListPropertiesPages.h"
#include "dialogs/options/OptionsPage.h"

#include <QComboBox>

class CCountryTable;
class CServerList;
class QAbstractButton;
class QButtonGroup;
class QPushButton;

// An editable box whose list is filled anew each time it drops down.
class CDropDownFillCombo : public QComboBox {
    Q_OBJECT

public:
    CDropDownFillCombo(std::function<std::vector<std::string>()> fill, QWidget* parent);
    void showPopup() override;

private:
    std::function<std::vector<std::string>()> fill_;
};

// The game, mod, map and country boxes of the search and Filter pages; mod
// and map offer the names seen for the chosen game (and mod).
struct ServerChoiceBoxes {
    // originalMods: the mods as servers spell them rather than folded.
    ServerChoiceBoxes(const CServerList& list, bool originalMods, QWidget* parent);
    // The boxes with their labels' string ids and texts, in the order the
    // pages show them.
    std::array<std::tuple<unsigned, const char*, QComboBox*>, 4> Rows() const;
    // Calls changed whenever the user picks or types in any of the boxes.
    void OnEdited(QObject* context, const std::function<void()>& changed) const;
    void ShowTexts(const std::string& modText, const std::string& mapText) const;
    // The chosen game (0 for none) and country (-1 for none).
    int Game() const;
    int Country() const;
    std::string Mod() const;
    std::string Map() const;

    QComboBox* game;
    CDropDownFillCombo* mod;
    CDropDownFillCombo* map;
    QComboBox* country;
};

class CServerListMainPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1261;
    // commitCurrentServer runs before a reload (may be empty).
    CServerListMainPage(CServerList& list, const OptionsServices& services, std::function<void()> commitCurrentServer,
                        QWidget* parent = nullptr);
    bool TakeFields() override;
    void Apply() override;
    // The type chosen by the radios (the list's until the page is read).
    int ChosenType() const;
    QLineEdit* Days() const { return days_; }
    QPushButton* ReloadButton() const { return reload_; }
    QAbstractButton* TypeRadio(int type) const;

signals:
    // A radio chose another type.
    void TypeChosen(int type);

protected:
    void ReadValues() override;

private:
    void Show(const listprops::MainValues& values);
    void Take();
    void Reload();

    CServerList& list_;
    std::function<void()> commit_;
    listprops::MainValues values_;
    QLineEdit* name_;
    QLineEdit* file_;
    QLineEdit* count_;
    QButtonGroup* type_;
    QCheckBox* temporary_;
    QCheckBox* autoDelete_;
    QLineEdit* days_;
    QPushButton* reload_;
};

class CServerListSearchPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1273;
    CServerListSearchPage(CServerList& list, const CCountryTable& countries, const OptionsServices& services,
                          QWidget* parent = nullptr);
    void Apply() override;
    QLineEdit* Range(int i) const { return ranges_[size_t(i)]; }
    QComboBox* Game() const { return choice_.game; }
    QComboBox* Country() const { return choice_.country; }
    QComboBox* Mod() const { return choice_.mod; }
    QCheckBox* Password() const { return password_; }

protected:
    void ReadValues() override;

private:
    void Changed();
    listprops::SearchValues Take() const;

    CServerList& list_;
    const CCountryTable& countries_;
    ServerChoiceBoxes choice_;
    std::array<QLineEdit*, listprops::SearchValues::kRanges> ranges_{};
    QCheckBox* password_;
    QCheckBox* proxy_;
};

class CServerListWebPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1317;
    CServerListWebPage(CServerList& list, const OptionsServices& services, QWidget* parent = nullptr);
    void Apply() override;
    QLineEdit* Url() const { return url_; }
    QLineEdit* Interval() const { return interval_; }
    QLineEdit* LastUpdate() const { return lastUpdate_; }

protected:
    void ReadValues() override;

private:
    CServerList& list_;
    QLineEdit* url_;
    QLineEdit* interval_;
    QLineEdit* lastUpdate_;
};

// A tri-state check box showing state (0 off, 1 on, 2 indeterminate).
QCheckBox* TriState(QCheckBox* check, int state);
int StateOf(const QCheckBox* check);
// A narrow edit for a number of a few digits.
QLineEdit* NarrowEdit(QLineEdit* edit, int digits);
// Fills a box with entries (item data as given) and selects the entry of
// data; the first when none has it.
void FillCombo(QComboBox* combo, const std::vector<listprops::ComboEntry>& entries, int data);
