#pragma once
// The LAN page of the server list properties: the games a LAN search list
// probes with their port ranges, and its searching by itself.
#include <functional>
#include <optional>
#include <vector>

#include "dialogs/listprops/LanPageModel.h"
#include "dialogs/options/OptionsPage.h"

class CServerList;
class GameTable;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CServerListLANPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1223;
    enum Column { kGameColumn, kPortsColumn };

    // games is the table in use and outlives the page.
    CServerListLANPage(CServerList& list, const GameTable& games, const OptionsServices& services,
                       QWidget* parent = nullptr);
    void Apply() override;

    const listprops::LanPageModel& Model() const { return model_; }
    QTreeWidget* Games() const { return games_; }
    QCheckBox* AutoSearch() const { return autoSearch_; }
    QCheckBox* AutoDelete() const { return autoDelete_; }
    QPushButton* SelectAllButton() const { return selectAll_; }
    QPushButton* DeselectAllButton() const { return deselectAll_; }
    QPushButton* ReverseButton() const { return reverse_; }

protected:
    void ReadValues() override;

private:
    // Shows the slots in the rows and the flags in the boxes.
    void Refresh();
    void ItemChanged(QTreeWidgetItem* item, int column);
    void EditPorts(QTreeWidgetItem* item);
    // Runs change on the model, then shows it and marks the page modified.
    void Change(const std::function<void()>& change);

    CServerList& list_;
    listprops::LanPageModel model_;
    QTreeWidget* games_;
    QCheckBox* autoSearch_;
    QCheckBox* autoDelete_;
    QPushButton* selectAll_;
    QPushButton* deselectAll_;
    QPushButton* reverse_;
    bool filling_ = false;
};
