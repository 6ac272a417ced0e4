#pragma once
// The "Plugins" page: every loaded plug-in with a box for whether it is
// used, the details of the one clicked last, its own settings, and links to
// the product's pages, and whether the user's own plug-in folder is searched
// at the next start. Apply stores each box through the plug-in list.
#include <vector>

#include "dialogs/options/OptionsPage.h"
#include "launch/PluginList.h"

class CStaticEx;
class QCheckBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CCfg11PropertyPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1337;
    explicit CCfg11PropertyPage(const OptionsServices& services, QWidget* parent = nullptr);

    void Apply() override;

    QTreeWidget* Plugins() const { return list_; }
    QLabel* Title() const { return title_; }
    QLabel* Id() const { return id_; }
    CStaticEx* Website() const { return website_; }
    QLabel* Description() const { return description_; }
    QPushButton* Settings() const { return settings_; }
    CStaticEx* MorePlugins() const { return morePlugins_; }
    QCheckBox* UserFolder() const { return userFolder_; }

    // Shows the details of a row, as a click on it does.
    void ShowDetails(int row);

protected:
    void ReadValues() override;

private:
    void ItemChanged(QTreeWidgetItem* item, int column);

    std::vector<PluginListEntry> plugins_;  // in the list's order
    int shown_ = -1;                        // the row whose details show
    std::string homePage_;
    QTreeWidget* list_;
    QLabel* title_;
    QLabel* id_;
    CStaticEx* website_;
    QLabel* description_;
    QPushButton* settings_;
    CStaticEx* morePlugins_;
    QCheckBox* userFolder_;
};
