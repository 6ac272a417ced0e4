/*
 * Routes numbered commands from menus, shortcuts and control keys to the object that handles them.
 * CommandChain lists the candidates for a starting widget, and the first that recognises the id
 * decides the command's state and runs it. CCommandRouter holds one window's actions and sets
 * their state from that chain before a watched menu opens or a shortcut is looked up; a triggered
 * action goes back through a newly built chain. CKeyTable sends a control's own keys straight into
 * RouteCommand.
 */
#include "ui/Commands.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "ui/ControlIds.h"

namespace {
constexpr char kTargetProperty[] = "qvoxCommandTarget";
constexpr char kRouterProperty[] = "qvoxCommandRouter";
}  // namespace

// A second Add for the same id replaces the first. An empty enabled rule means always enabled, an
// empty checked rule never checked.
void CCommandMap::Add(int id, std::function<void()> run, Rule enabled, Rule checked) {
    entries_[id] = Entry{std::move(run), std::move(enabled), std::move(checked)};
}

bool CCommandMap::UpdateCommand(int id, CommandState& state) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    state.enabled = !it->second.enabled || it->second.enabled();
    state.checked = it->second.checked && it->second.checked();
    return true;
}

void CCommandMap::RunCommand(int id) {
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second.run) it->second.run();
}

// The void* is made from an ICommandTarget* because CommandTargetOf casts back to exactly that
// type. The widget does not own the target: clear it with null before the target dies.
void SetCommandTarget(QWidget* widget, ICommandTarget* target) {
    widget->setProperty(kTargetProperty, target ? QVariant::fromValue(static_cast<void*>(target)) : QVariant());
}

ICommandTarget* CommandTargetOf(QWidget* widget) {
    if (!widget) return nullptr;
    // A widget that is itself a target takes precedence over one set as its property.
    if (auto* target = dynamic_cast<ICommandTarget*>(widget)) return target;
    return static_cast<ICommandTarget*>(widget->property(kTargetProperty).value<void*>());
}

// The order of asking is leading targets, then the widgets from start up to its window, then the
// application target. The walk ends at the window, so a dialog does not reach the widgets of its
// parent window.
std::vector<ICommandTarget*> CommandChain(QWidget* start) {
    if (!start) start = QApplication::focusWidget();
    CCommandRouter* router = start ? CCommandRouter::Of(start) : nullptr;
    std::vector<ICommandTarget*> chain;
    if (router) chain = router->LeadingTargets();
    for (QWidget* widget = start; widget; widget = widget->parentWidget()) {
        if (ICommandTarget* target = CommandTargetOf(widget)) chain.push_back(target);
        if (widget->isWindow()) break;
    }
    if (router && router->ApplicationTarget()) chain.push_back(router->ApplicationTarget());
    return chain;
}

// A target that knows the command ends the search even when it reports the command disabled; later
// ones are not tried.
static ICommandTarget* FindInChain(const std::vector<ICommandTarget*>& chain, int id, CommandState* state) {
    for (ICommandTarget* target : chain) {
        CommandState found;
        if (target->UpdateCommand(id, found)) {
            if (state) *state = found;
            return target;
        }
    }
    return nullptr;
}

ICommandTarget* FindCommandTarget(QWidget* start, int id, CommandState* state) {
    return FindInChain(CommandChain(start), id, state);
}

// The state is asked for again at this moment, so a command whose rule has turned false since its
// menu opened does not run.
bool RouteCommand(QWidget* start, int id) {
    CommandState state;
    ICommandTarget* target = FindCommandTarget(start, id, &state);
    if (!target || !state.enabled) return false;
    target->RunCommand(id);
    return true;
}

CCommandRouter::CCommandRouter(QWidget* window) : QObject(window), window_(window) {
    window_->setProperty(kRouterProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    // Key events that found no taker in the window's widgets come here before
    // the shortcuts are looked up: bring the actions' states up to date so a
    // shortcut follows its rule as it stands now.
    window_->installEventFilter(this);
}

CCommandRouter::~CCommandRouter() {
    // A later router on the same window may have overwritten the property, which must then stay.
    if (window_->property(kRouterProperty).value<QObject*>() == this) window_->setProperty(kRouterProperty, QVariant());
}

CCommandRouter* CCommandRouter::Of(const QWidget* widget) {
    const QWidget* window = widget ? widget->window() : nullptr;
    return window ? qobject_cast<CCommandRouter*>(window->property(kRouterProperty).value<QObject*>()) : nullptr;
}

// Focus in another window would start the chain there, so the window itself stands in.
static QWidget* FocusInside(QWidget* window) {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == window || window->isAncestorOf(focus)) ? focus : window;
}

QAction* CCommandRouter::Action(int id) {
    if (QAction* action = FindAction(id)) return action;
    auto* action = new QAction(window_);
    SetControlId(action, id);
    // Adding the action to the window lets its shortcut work without a menu that holds it.
    window_->addAction(action);
    connect(action, &QAction::triggered, this, [this, id] { Run(id); });
    actions_.emplace(id, action);
    return action;
}

QAction* CCommandRouter::FindAction(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void CCommandRouter::WatchMenu(QMenu* menu) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu = QPointer<QMenu>(menu)] {
        if (menu) UpdateMenu(menu);
    });
}

void CCommandRouter::UpdateAction(QAction* action, int id, const std::vector<ICommandTarget*>& chain) {
    CommandState state;
    const bool served = FindInChain(chain, id, &state) != nullptr;
    action->setEnabled(served && state.enabled);
    // setChecked emits toggled, not triggered, so this does not run the command.
    if (action->isCheckable()) action->setChecked(state.checked);
}

void CCommandRouter::UpdateAction(int id) {
    if (QAction* action = FindAction(id)) UpdateAction(action, id, CommandChain(FocusInside(window_)));
}

void CCommandRouter::UpdateActions() {
    const std::vector<ICommandTarget*> chain = CommandChain(FocusInside(window_));
    for (const auto& [id, action] : actions_) UpdateAction(action, id, chain);
}

void CCommandRouter::UpdateActions(const std::vector<int>& ids) {
    const std::vector<ICommandTarget*> chain = CommandChain(FocusInside(window_));
    for (const int id : ids)
        if (QAction* action = FindAction(id)) UpdateAction(action, id, chain);
}

void CCommandRouter::UpdateMenu(QMenu* menu) {
    std::vector<int> ids;
    for (QAction* action : menu->actions()) {
        const int id = ControlId(action);
        // Actions from elsewhere are left alone, even one that carries the id of an action held
        // here.
        if (id && FindAction(id) == action) ids.push_back(id);
    }
    UpdateActions(ids);
}

bool CCommandRouter::Run(int id) { return RouteCommand(FocusInside(window_), id); }

bool CCommandRouter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::ShortcutOverride) {
        std::vector<int> ids;
        for (const auto& [id, action] : actions_)
            if (!action->shortcuts().isEmpty()) ids.push_back(id);
        UpdateActions(ids);
    }
    return false;
}

CKeyTable::CKeyTable(QWidget* control) : QObject(control), control_(control) { control->installEventFilter(this); }

void CKeyTable::Add(const QKeySequence& key, int commandId) {
    if (!key.isEmpty()) keys_.emplace_back(key[0], commandId);
}

int CKeyTable::CommandOf(const QKeyEvent* event) const {
    // Dropping the keypad flag makes 5 on the keypad match a plain 5.
    const QKeyCombination pressed(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
    for (const auto& [key, id] : keys_)
        if (key == pressed) return id;
    return 0;
}

bool CKeyTable::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    const int id = CommandOf(static_cast<QKeyEvent*>(event));
    if (!id) return false;
    // Claiming the override keeps a window shortcut of the same key from
    // taking it; the key then arrives here as a key press.
    event->accept();
    // The key counts as used even when the command is disabled, so it does not fall through to the
    // control.
    if (event->type() == QEvent::KeyPress) RouteCommand(control_, id);
    return true;
}

void CCommandRouter::JoinLeading(const QWidget* widget, ICommandTarget* target) {
    CCommandRouter* router = Of(widget);
    if (!router) return;
    // Joining twice keeps one entry and the earlier place in the order.
    if (std::find(router->leading_.begin(), router->leading_.end(), target) == router->leading_.end())
        router->leading_.push_back(target);
}

// The list holds plain pointers, so a target must leave before it is destroyed, while widget is
// still in the window it joined through.
void CCommandRouter::LeaveLeading(const QWidget* widget, ICommandTarget* target) {
    if (CCommandRouter* router = Of(widget)) std::erase(router->leading_, target);
}
