#pragma once
// The options sheet "QVOX Settings": the pages of the factory as tabs in
// their slots' order, OK, Cancel and Apply. Apply is enabled while a page has
// a change not yet applied. OK and Apply write every page shown so far; OK
// fires "Settings" once; Cancel keeps what Apply wrote.
#include <QDialog>
#include <vector>

#include "dialogs/options/OptionsPage.h"
#include "dialogs/options/SheetState.h"

class CEventSource;
class QPushButton;
class QTabWidget;

class COptionsSheet : public QDialog {
    Q_OBJECT

public:
    // settings is the application's "Settings" source (may be null).
    COptionsSheet(const COptionsPageFactory& factory, const OptionsServices& services, CEventSource* settings,
                  QWidget* parent = nullptr);

    // The settings password's prompt when one is set, then the sheet of the
    // program's pages, modal to owner.
    static void Open(QWidget* owner, const OptionsServices& services, CEventSource* settings);

    QTabWidget* Tabs() const { return tabs_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* ApplyButton() const { return apply_; }
    QPushButton* CancelButton() const { return cancel_; }
    // The page of slot; null when that slot has no page.
    COptionsPage* Page(OptionsSlot slot) const;
    // The page shown, and showing one (each sits in a scroll area of its own).
    COptionsPage* CurrentPage() const;
    void ShowPage(const COptionsPage* page);

    void accept() override;

private:
    void ShowTab(int index);
    void Apply();
    void Refused(size_t page);

    options::SheetState state_;
    std::vector<std::pair<OptionsSlot, COptionsPage*>> pages_;  // in tab order
    QTabWidget* tabs_;
    QPushButton* ok_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
