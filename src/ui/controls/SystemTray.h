#pragma once
// The program's icon in the desktop's tray: a tool tip, a coloured or grey
// picture, a right-click menu ("Open" as the default, "Exit"), and a double
// click that runs the default command in the main window. The desktop side
// sits behind ITrayBackend so tests use a fake (the offscreen platform has no
// tray).
#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QWidget;

class ITrayBackend {
public:
    enum class Click { Single, Double, Right, Middle };
    virtual ~ITrayBackend() = default;
    // False when the desktop has no tray.
    virtual bool IsAvailable() const = 0;
    // Puts the icon into the tray (again).
    virtual bool Add(const QIcon& icon, const QString& tip) = 0;
    virtual void Remove() = 0;
    virtual void SetIcon(const QIcon& icon) = 0;
    // Clicks on the icon go here.
    void SetClickHandler(std::function<void(Click)> handler) { onClick_ = std::move(handler); }

protected:
    void Clicked(Click click) const {
        if (onClick_) onClick_(click);
    }

private:
    std::function<void(Click)> onClick_;
};

// QSystemTrayIcon.
std::unique_ptr<ITrayBackend> MakeQtTrayBackend();

class CSystemTray : public QObject {
    Q_OBJECT

public:
    static constexpr int kTrayMenuId = 1147;
    static constexpr int kOpenCommand = 32826;
    static constexpr int kExitCommand = 57665;
    // The longest tool tip the tray takes, in UTF-16 units.
    static constexpr int kMaxTipLength = 63;

    explicit CSystemTray(std::unique_ptr<ITrayBackend> backend = MakeQtTrayBackend(), QObject* parent = nullptr);
    ~CSystemTray() override;

    // Adds the icon; commands of its menu go to mainWindow's command chain.
    // False when the desktop has no tray or refused the icon: every later
    // call then does nothing, and the caller should not hide its window
    // (it could not be found again).
    bool Create(QWidget* mainWindow, const QString& tip, const QIcon& icon, int menuId = kTrayMenuId);
    bool IsEnabled() const { return enabled_; }
    bool IsHidden() const { return hidden_; }
    void HideIcon();
    void ShowIcon();
    // Changes the picture, also while hidden (shown again by ShowIcon).
    bool SetIcon(const QIcon& icon);
    void RemoveIcon();

    const QString& Tip() const { return tip_; }
    const QIcon& Icon() const { return icon_; }

    // What a click on the icon does: the menu on a right click, the default
    // command on a double click. A desktop that reports single activations
    // only (no double clicks) runs the default command on those too; the
    // double click that may follow one counts as the same gesture.
    void OnTrayNotification(ITrayBackend::Click click);

    // text cut to kMaxTipLength units, never inside a surrogate pair.
    static QString CutTip(const QString& text);
    // The grey picture of icon, for while the program does not query.
    static QIcon GreyIcon(const QIcon& icon);
    // The tray's menu menuId, translated, its first item the bold default;
    // null for an unknown id. Owned by the caller.
    static QMenu* MakeMenu(int menuId, QWidget* parent);

Q_SIGNALS:
    // The tray's menu is about to show (tests pick it from here).
    void menuShown(QMenu* menu);

private:
    void RunDefaultCommand();

    std::unique_ptr<ITrayBackend> backend_;
    QPointer<QWidget> mainWindow_;
    int menuId_ = kTrayMenuId;
    bool enabled_ = false;
    bool hidden_ = false;
    QString tip_;
    QIcon icon_;
    QElapsedTimer lastSingle_;  // since the last single activation
};
