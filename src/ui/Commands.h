#pragma once
// Command routing by numeric command id. A command (from a menu item, a
// tool-bar button or a key) goes to the first target of a chain that serves
// it: the frame's leading targets, the focused widget and its parents up to
// the frame, then the application. Before a command runs, its target's
// update rule is asked again, so a command that rule disables never runs,
// whether it came from a key or from a stale menu item.
#include <QKeySequence>
#include <QObject>
#include <functional>
#include <unordered_map>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

struct CommandState {
    bool enabled = true;
    bool checked = false;
};

class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    // True when this target serves id; it may then set the command's state.
    virtual bool UpdateCommand(int id, CommandState& state) = 0;
    // Runs id; called only after UpdateCommand served it enabled.
    virtual void RunCommand(int id) = 0;
};

// A target built from a table: one run function and optional rules per id.
class CCommandMap : public ICommandTarget {
public:
    using Rule = std::function<bool()>;
    void Add(int id, std::function<void()> run, Rule enabled = {}, Rule checked = {});
    bool UpdateCommand(int id, CommandState& state) override;
    void RunCommand(int id) override;

private:
    struct Entry {
        std::function<void()> run;
        Rule enabled;
        Rule checked;
    };
    std::unordered_map<int, Entry> entries_;
};

// Makes target serve commands for widget (for widgets that hold their
// command map rather than derive from ICommandTarget). Null removes it.
void SetCommandTarget(QWidget* widget, ICommandTarget* target);
// The target of widget itself: the widget when it is one, else the one set.
ICommandTarget* CommandTargetOf(QWidget* widget);

// The chain for a command started at widget start (the focused widget when
// start is null): the router's leading targets, start and its parents up to
// its window, then the router's application target.
std::vector<ICommandTarget*> CommandChain(QWidget* start);
// The first target of the chain that serves id, with its state; null when
// none serves it.
ICommandTarget* FindCommandTarget(QWidget* start, int id, CommandState* state = nullptr);
// Runs id through the chain from start when a target serves it enabled;
// true when it ran.
bool RouteCommand(QWidget* start, int id);

// The commands of one window (the main frame or a dialog): one action per
// command id for menus, tool bars and window-wide keys.
class CCommandRouter : public QObject {
    Q_OBJECT

public:
    explicit CCommandRouter(QWidget* window);
    ~CCommandRouter() override;

    // The router of window's top-level window; null when it has none.
    static CCommandRouter* Of(const QWidget* window);

    QWidget* Window() const { return window_; }
    // Targets asked before the focus chain (the frame's own pop-ups, bars).
    void SetLeadingTargets(std::vector<ICommandTarget*> targets) { leading_ = std::move(targets); }
    const std::vector<ICommandTarget*>& LeadingTargets() const { return leading_; }
    // A bar's target joins (once) or leaves the leading targets of the
    // router of widget's window; nothing when it has none.
    static void JoinLeading(const QWidget* widget, ICommandTarget* target);
    static void LeaveLeading(const QWidget* widget, ICommandTarget* target);
    void SetApplicationTarget(ICommandTarget* target) { application_ = target; }
    ICommandTarget* ApplicationTarget() const { return application_; }

    // The action of command id, made on first use with its id and added to
    // the window so its shortcut works window-wide. Triggering it routes id.
    QAction* Action(int id);
    QAction* FindAction(int id) const;
    // Makes menu update its commands' states each time before it shows.
    void WatchMenu(QMenu* menu);

    // Sets enabled and checked of the action of id from the chain; an id
    // no target serves is disabled.
    void UpdateAction(int id);
    void UpdateActions();
    // The actions of ids, asking the chain as it stands once for all.
    void UpdateActions(const std::vector<int>& ids);
    void UpdateMenu(QMenu* menu);
    // Routes id from the focused widget; true when it ran.
    bool Run(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateAction(QAction* action, int id, const std::vector<ICommandTarget*>& chain);

    QWidget* window_;
    std::vector<ICommandTarget*> leading_;
    ICommandTarget* application_ = nullptr;
    std::unordered_map<int, QAction*> actions_;
};

// Keys that belong to one control and act only while it (or a child of it)
// has the focus, ahead of the window's shortcuts. A key runs its command
// through the chain from the control, under the same update rule.
class CKeyTable : public QObject {
    Q_OBJECT

public:
    explicit CKeyTable(QWidget* control);
    void Add(const QKeySequence& key, int commandId);
    // The command of a key event's combination; 0 when none.
    int CommandOf(const QKeyEvent* event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* control_;
    std::vector<std::pair<QKeyCombination, int>> keys_;
};
