#pragma once
// A page of the options sheet and the factory that builds the sheet's pages.
// A page reads its values when the sheet first shows it, marks itself
// modified on every change, takes its fields (refusing with a message, which
// keeps the sheet open) and writes all of its values on OK or Apply.
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IOpenFileChooser;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTreeView;
class IPluginList;

namespace core {
class IUserInterface;
}

// What the pages need of the program.
struct OptionsServices {
    explicit OptionsServices(core::IUserInterface& u) : ui(u) {}
    core::IUserInterface& ui;
    // The names of the server lists in the controller's order.
    std::function<std::vector<std::string>()> serverListNames;
    // Ends the socket's SOCKS5 relay so the next datagram sets it up anew.
    std::function<void()> resetSocks5;
    // The loaded plug-ins; null: none.
    IPluginList* plugins = nullptr;
    // Opens the IRC connections dialog over owner; unset: no such button.
    std::function<void(QWidget* owner)> showIrcConnections;
    // Picks the files the pages browse for; null: Qt's own file dialog.
    IOpenFileChooser* fileChooser = nullptr;
};

class COptionsPage : public QWidget {
    Q_OBJECT

public:
    // pageId is the page's dialog id; its string is the tab text.
    COptionsPage(int pageId, const OptionsServices& services, QWidget* parent = nullptr);

    int PageId() const { return pageId_; }
    // Translates the page's texts; once.
    void Translate();
    // Translates the page, reads its values and shows them; once, when the
    // sheet first shows the page.
    void Init();
    bool IsInitialised() const { return initialised_; }
    // Takes the fields; false after telling the user what is wrong.
    virtual bool TakeFields() { return true; }
    // Writes every value of the page (after TakeFields).
    virtual void Apply() = 0;

signals:
    void Modified();
    // The page is about to refuse its fields: the sheet brings it to front.
    void Refusing();

protected:
    virtual void ReadValues() = 0;

    void MarkModified() { emit Modified(); }
    // Controls with their ids and template texts ("!" translates).
    QCheckBox* Check(int id, const char* text);
    QLabel* Label(int id, const char* text, QWidget* buddy = nullptr);
    // A label without a control id of its own, showing the text of stringId
    // (english while the tables lack it).
    QLabel* TextLabel(unsigned stringId, const char* english, QWidget* buddy = nullptr);
    static QString TextOf(unsigned stringId, const char* english);
    QGroupBox* Group(int id, const char* text);
    QLineEdit* Edit(int id);
    // A short edit for a number, and its line "label [edit] unit".
    QLineEdit* NumberEdit(int id);
    QHBoxLayout* NumberRow(QLabel* label, QLineEdit* edit, QLabel* unit);
    // Marks the page modified on each change the user makes (not on the
    // values shown by ReadValues).
    void MarkOnChange(QCheckBox* check);
    void MarkOnChange(QLineEdit* edit);
    void MarkOnChange(QComboBox* combo);
    // Says a whole number is wanted and puts the caret in edit; false.
    bool RefuseNumber(QLineEdit* edit, unsigned textId);
    // Widens a list's column to show its texts whole, never narrower than
    // the page made it; the last column takes what is left.
    static void WidenToContents(QTreeView* list, int column);

    const OptionsServices& services_;

private:
    int pageId_;
    bool translated_ = false;
    bool initialised_ = false;
};

// The sheet's page slots, in tab order.
enum class OptionsSlot { Games, Startup, Connecting, Mirc, Rcon, Connections, Plugins, Misc };

// Builds the pages of the slots registered; a slot left out has no tab.
class COptionsPageFactory {
public:
    using Builder = std::function<COptionsPage*(const OptionsServices&)>;
    void Register(OptionsSlot slot, Builder builder) { builders_[slot] = std::move(builder); }
    // The registered pages in slot order, each with its slot.
    std::vector<std::pair<OptionsSlot, COptionsPage*>> Build(const OptionsServices& services) const;

private:
    std::map<OptionsSlot, Builder> builders_;
};

// The program's pages.
COptionsPageFactory StandardOptionsPages();
