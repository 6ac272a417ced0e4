#pragma once
// The rules of the current server: number, key, value and one column per
// league rule set listed for the server's game and mod, drawn by the colour
// list from RulesRows. A double click changes a rule through the rule
// dialog; the context menu copies rules and sets a league's rules.
#include <QPoint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/settings/RegistryKey.h"
#include "ui/list/ColorListView.h"
#include "views/RulesRows.h"

class CServerController;
class IClipboard;
class IViewDialogs;
class QMenu;

namespace core {
class IUserInterface;
}

class CRulesListView : public CColorListView, private IRulesHost {
    Q_OBJECT

public:
    struct Services {
        Services(CServerController& c, core::IUserInterface& u) : controller(c), ui(u) {}
        CServerController& controller;
        core::IUserInterface& ui;
        // Null: the desktop's clipboard.
        IClipboard* clipboard = nullptr;
        IViewDialogs* dialogs = nullptr;
        // Where the columns are kept ("View"); closed: nothing is kept.
        CRegistryKey viewKey;
        std::vector<RuleDescriptionFile> descriptions;
        // The warnings of reading them, shown in one box once the loop runs.
        std::vector<std::string> warnings;
    };
    using MenuRunner = std::function<int(QMenu& menu, const QPoint& globalPos)>;

    explicit CRulesListView(Services services, QWidget* parent = nullptr);
    ~CRulesListView() override;

    RulesRows& Rows() { return *rows_; }
    void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
    // The context menu for the row at a viewport position.
    void ShowContextMenu(const QPoint& viewportPos, const QPoint& globalPos);
    // Its head: the splitter never takes the list away.
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool IsShown() const override { return isVisible(); }
    // Widens the key column, while the user leaves it at its default width,
    // to the keys in view, up to a long key's width.
    void FitKeys();
    int RowAtPos(const QPoint& viewportPos) const;

    RulesRows* rows_;  // the colour list owns them
    MenuRunner menuRunner_;
};
