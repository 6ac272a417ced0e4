#pragma once
// Small reusable controls: a label that can act as a web link, the base of
// the main window's dialog bars, and a read-only text area with a settable
// background.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <string>

#include "foundation/text/Helpers.h"

namespace core {
class IUserInterface;
}

// A label with its own colours that can open a web address on a click
// (drawn in the visited colour for good once that worked), show or hide a
// linked window, run a linked dialog and announce the click.
class CStaticEx : public QLabel {
    Q_OBJECT

public:
    static constexpr ColorRef kVisitedColor = 0xC08000;
    // The box text on a failed open, "Unable to open %s.".
    static constexpr int kUnableToOpenString = 62000;

    // ui opens addresses, beeps and shows the failure box.
    explicit CStaticEx(core::IUserInterface* ui, QWidget* parent = nullptr);

    // The desktop's default font ("MS Sans Serif" names it) or face, always
    // of normal weight; height in pixels applies to other faces only.
    void SetFont(int height, int weight, int pitchAndFamily, const QString& faceName);
    // Gives the colour set before (at first the window-text colour).
    ColorRef SetTextColor(ColorRef color);
    // Blue for a link, unless blue would be unreadable on palette's window.
    static ColorRef LinkColor(const QPalette& palette);
    // A label with an address takes the focus by Tab and clicks on Space.
    void SetURL(const std::string& url);
    const std::string& URL() const { return url_; }
    // The pointing hand over the control.
    void SetLink(bool link);
    bool IsVisited() const { return visited_; }
    void SetLinkedWindow(QWidget* window) { linkedWindow_ = window; }
    void SetLinkedDialog(QDialog* dialog) { linkedDialog_ = dialog; }
    // After each click, notified(parameter) is emitted while notify is set.
    void SetNotify(bool notify, int parameter = 0) {
        notify_ = notify;
        notifyParameter_ = parameter;
    }

    // What a click does, in order: the linked window, the linked dialog, the
    // address, the notification.
    void OnClicked();

signals:
    void notified(int parameter);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyColors();

    core::IUserInterface* ui_;
    QPointer<QWidget> linkedWindow_;
    QPointer<QDialog> linkedDialog_;
    bool notify_ = false;
    int notifyParameter_ = 0;
    bool pressed_ = false;
    bool visited_ = false;
    std::string url_;
    ColorRef textColor_ = kDefaultColor;
};

// The base of the main window's dialog bars: once, after the event loop ran
// following construction, the bar's controls are filled from its members
// (UpdateData(false)) and OnInitDialogBar runs. A bar deleted before that is
// never called.
class CInitDialogBar : public QWidget {
    Q_OBJECT

public:
    explicit CInitDialogBar(QWidget* parent = nullptr);

    // Moves data between members and controls (false: into the controls).
    virtual bool UpdateData(bool saveAndValidate) {
        (void)saveAndValidate;
        return true;
    }
    bool IsInitialized() const { return initialized_; }

protected:
    // Translation, filling controls, connecting to event sources.
    virtual void OnInitDialogBar() {}

private:
    void Initialize();

    bool initialized_ = false;
};

// A read-only text area; SetBkColor gives it its own background (with black
// text), else the palette's colours apply.
class CColorEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit CColorEdit(QWidget* parent = nullptr);
    void SetBkColor(ColorRef color);
    bool HasBkColor() const { return hasBackground_; }

private:
    bool hasBackground_ = false;
};
