#pragma once
// "Server List Properties": the Main page, the Filter page and the page of
// the list's type (LAN search, Vantor search or web list; none for a normal
// list). Choosing another type on the Main page swaps the third page at
// once; every page lives as long as the sheet, so a page taken out and put
// back keeps its edits. OK and Apply write the pages in the sheet that were
// shown.
#include <array>
#include <functional>

#include "dialogs/options/OptionsPage.h"
#include "dialogs/options/SheetState.h"

#include <QDialog>

class CCountryTable;
class CServerFilterList;
class CServerList;
class CServerListMainPage;
class QPushButton;
class QTabWidget;

struct ListPropertiesServices {
    ListPropertiesServices(const OptionsServices& o, const CCountryTable& c) : options(o), countries(c) {}
    OptionsServices options;
    const CCountryTable& countries;
    // Runs before "Reload Server List" reads the file again.
    std::function<void()> commitCurrentServer;
    // The saved filters the Filter page offers (no Filter page when null),
    // and the "ServerList" FilterChanged it fires with its handle.
    CServerFilterList* savedFilters = nullptr;
    std::function<void(intptr_t page)> filterChanged;
    // Pages built elsewhere: the LAN page (none when unset), and a stand-in
    // for the Filter page.
    std::function<COptionsPage*(CServerList&, const OptionsServices&)> filterPage;
    std::function<COptionsPage*(CServerList&, const OptionsServices&)> lanPage;
};

class CServerListPropertiesSheet : public QDialog {
    Q_OBJECT

public:
    enum Slot { Main, Filter, Lan, Search, Web, kSlots };

    CServerListPropertiesSheet(CServerList& list, bool filterPageFirst, const ListPropertiesServices& services,
                               QWidget* parent = nullptr);

    QTabWidget* Tabs() const { return tabs_; }
    QPushButton* ApplyButton() const { return apply_; }
    COptionsPage* Page(Slot slot) const { return pages_[slot]; }
    CServerListMainPage* MainPage() const;

    void accept() override;

private:
    // The page of a list type; null for a normal list or an unset page.
    COptionsPage* TypePage(int type) const;
    void SetTypePage(int type);
    void ShowTab(int index);
    void Apply();
    bool InSheet(const COptionsPage* page) const;

    options::SheetState state_{nullptr};
    std::array<COptionsPage*, kSlots> pages_{};
    COptionsPage* typePage_ = nullptr;
    QTabWidget* tabs_;
    QPushButton* apply_ = nullptr;
};
