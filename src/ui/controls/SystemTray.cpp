#include "ui/controls/SystemTray.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ui/Commands.h"
#include "ui/text/TextCut.h"
#include "ui/ControlIds.h"
#include "ui/SafeText.h"
#include "ui/WindowTranslator.h"

namespace {

class QtTrayBackend final : public ITrayBackend {
public:
    QtTrayBackend() {
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_, [this](QSystemTrayIcon::ActivationReason why) {
            switch (why) {
            case QSystemTrayIcon::Trigger: Clicked(Click::Single); break;
            case QSystemTrayIcon::DoubleClick: Clicked(Click::Double); break;
            case QSystemTrayIcon::Context: Clicked(Click::Right); break;
            case QSystemTrayIcon::MiddleClick: Clicked(Click::Middle); break;
            case QSystemTrayIcon::Unknown: break;
            }
        });
    }
    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    bool Add(const QIcon& icon, const QString& tip) override {
        icon_.setIcon(icon);
        icon_.setToolTip(PlainToolTip(tip));
        icon_.show();
        return true;
    }
    void Remove() override { icon_.hide(); }
    void SetIcon(const QIcon& icon) override { icon_.setIcon(icon); }

private:
    QSystemTrayIcon icon_;
};

struct MenuItem {
    int command;  // 0: a separator
    const char* text;
};

}  // namespace

std::unique_ptr<ITrayBackend> MakeQtTrayBackend() { return std::make_unique<QtTrayBackend>(); }

CSystemTray::CSystemTray(std::unique_ptr<ITrayBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
    if (backend_) backend_->SetClickHandler([this](ITrayBackend::Click click) { OnTrayNotification(click); });
}

CSystemTray::~CSystemTray() {
    RemoveIcon();
    if (backend_) backend_->SetClickHandler({});
}

QString CSystemTray::CutTip(const QString& text) { return CutToUnits(text, kMaxTipLength); }

bool CSystemTray::Create(QWidget* mainWindow, const QString& tip, const QIcon& icon, int menuId) {
    if (enabled_ || !backend_ || !backend_->IsAvailable()) return false;
    mainWindow_ = mainWindow;
    menuId_ = menuId;
    tip_ = CutTip(tip);
    icon_ = icon;
    enabled_ = backend_->Add(icon_, tip_);
    hidden_ = false;
    return enabled_;
}

void CSystemTray::HideIcon() {
    if (!enabled_ || hidden_) return;
    backend_->Remove();
    hidden_ = true;
}

void CSystemTray::ShowIcon() {
    if (!enabled_ || !hidden_) return;
    backend_->Add(icon_, tip_);
    hidden_ = false;
}

bool CSystemTray::SetIcon(const QIcon& icon) {
    if (!enabled_) return false;
    icon_ = icon;
    if (!hidden_) backend_->SetIcon(icon_);
    return true;
}

void CSystemTray::RemoveIcon() {
    if (!enabled_) return;
    if (!hidden_) backend_->Remove();
    enabled_ = false;
    hidden_ = false;
}

QMenu* CSystemTray::MakeMenu(int menuId, QWidget* parent) {
    static constexpr MenuItem kTrayMenu[] = {{kOpenCommand, "!&Open"}, {0, nullptr}, {kExitCommand, "!E&xit"}};
    if (menuId != kTrayMenuId) return nullptr;
    auto* menu = new QMenu(parent);
    for (const MenuItem& item : kTrayMenu) {
        if (!item.command) {
            menu->addSeparator();
            continue;
        }
        const QString text = QString::fromUtf8(item.text);
        QAction* action = menu->addAction(text.mid(1));
        SetControlId(action, item.command, text);
        action->setText(text.mid(1));  // until translated
    }
    TranslateMenu(menu);
    menu->setDefaultAction(menu->actions().first());
    return menu;
}

void CSystemTray::RunDefaultCommand() {
    QWidget* window = mainWindow_;
    if (!window) return;
    if (window->isVisible()) window->activateWindow();
    std::unique_ptr<QMenu> menu(MakeMenu(menuId_, nullptr));
    if (!menu) return;
    const int command = ControlId(menu->defaultAction());
    RouteCommand(window, command);
}

void CSystemTray::OnTrayNotification(ITrayBackend::Click click) {
    if (!enabled_) return;
    switch (click) {
    case ITrayBackend::Click::Single:
        lastSingle_.start();
        RunDefaultCommand();
        break;
    case ITrayBackend::Click::Double: {
        // A double click may arrive as a single activation and then the
        // double click itself: that runs the command once.
        const bool sameGesture = lastSingle_.isValid() && lastSingle_.elapsed() <= QApplication::doubleClickInterval();
        lastSingle_.invalidate();
        if (!sameGesture) RunDefaultCommand();
        break;
    }
    case ITrayBackend::Click::Right: {
        std::unique_ptr<QMenu> menu(MakeMenu(menuId_, nullptr));
        if (!menu) return;
        QPointer<QWidget> window = mainWindow_;
        if (window && window->isVisible()) window->activateWindow();
        emit menuShown(menu.get());
        const QAction* chosen = menu->exec(QCursor::pos());
        if (chosen && window) RouteCommand(window, ControlId(chosen));
        break;
    }
    case ITrayBackend::Click::Middle: break;
    }
}

QIcon CSystemTray::GreyIcon(const QIcon& icon) {
    QIcon grey;
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty()) sizes = {QSize(16, 16), QSize(32, 32)};
    for (const QSize& size : sizes) {
        QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int g = qGray(row[x]);
                row[x] = qRgba(g, g, g, qAlpha(row[x]));
            }
        }
        grey.addPixmap(QPixmap::fromImage(image));
    }
    return grey;
}
