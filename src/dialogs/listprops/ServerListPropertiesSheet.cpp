/*
 * Builds the tabs for one server list and ties each page to a slot of state_, which decides what
 * OK and Apply do. Main and Filter keep their places, while SetTypePage swaps the last tab when
 * the Main page reports another type. ShowTab initialises a page and tells state_ that it was
 * shown. The slot callbacks consult InSheet, so a page that has been swapped out neither blocks OK
 * nor writes to the list.
 */
#include "model/ServerList.h"
#include "dialogs/listprops/ServerListPropertiesSheet.h"

#include "dialogs/listprops/ListPropertyPageWidgets.h"
#include "dialogs/listprops/ServerFilterPage.h"
#include "foundation/text/Translator.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
enum : int { kOkId = 1, kCancelId = 2, kApplyId = 62114, kCaptionId = 61227 };
}  // namespace

CServerListPropertiesSheet::CServerListPropertiesSheet(CServerList& list, bool filterPageFirst,
                                                       const ListPropertiesServices& services, QWidget* parent)
    : QDialog(parent), tabs_(new QTabWidget(this)) {
    const OptionsServices& o = services.options;
    auto* main = new CServerListMainPage(list, o, services.commitCurrentServer, this);
    pages_[Main] = main;
    // A supplied factory wins over savedFilters; with neither, the slot stays null and the sheet
    // has no Filter tab.
    if (services.filterPage)
        pages_[Filter] = services.filterPage(list, o);
    else if (services.savedFilters != nullptr)
        pages_[Filter] = new CServerFilterPage(list, *services.savedFilters, services.countries, o,
                                               services.filterChanged, this);
    if (services.lanPage) pages_[Lan] = services.lanPage(list, o);
    pages_[Search] = new CServerListSearchPage(list, services.countries, o, this);
    pages_[Web] = new CServerListWebPage(list, o, this);
    for (COptionsPage* page : pages_) {
        // An absent page still takes an empty slot, so that an index in state_ equals the index in
        // pages_. ShowTab relies on this when it passes its slot number to state_.Shown.
        if (page == nullptr) {
            state_.Add({});
            continue;
        }
        page->setParent(this);  // alive while out of the sheet, too
        // A page without a tab is a plain child of the sheet and would otherwise be drawn over it.
        page->hide();
        // A page outside the sheet answers true without reading its fields, so bad input left on a
        // swapped-out page cannot hold up the others.
        const size_t index = state_.Add({[this, page] { return !InSheet(page) || page->TakeFields(); },
                                         [this, page] {
                                             if (InSheet(page)) page->Apply();
                                         }});
        connect(page, &COptionsPage::Modified, this, [this, index] {
            state_.Modified(index);
            apply_->setEnabled(true);
        });
        // Brings the refusing page to the front so the user sees which input is at fault.
        connect(page, &COptionsPage::Refusing, this, [this, page] { tabs_->setCurrentWidget(page); });
    }
    const auto addTab = [this](COptionsPage* page) {
        if (page != nullptr)
            tabs_->addTab(page, QString::fromStdString(CTranslator::Global().GetString(unsigned(page->PageId()))));
    };
    addTab(pages_[Main]);
    addTab(pages_[Filter]);
    // Adds the tab for the type the list has now; the connection below handles later choices.
    SetTypePage(main->ChosenType());
    connect(main, &CServerListMainPage::TypeChosen, this, &CServerListPropertiesSheet::SetTypePage);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply,
                                         this);
    apply_ = buttons->button(QDialogButtonBox::Apply);
    SetControlId(buttons->button(QDialogButtonBox::Ok), kOkId, QStringLiteral("OK"));
    SetControlId(buttons->button(QDialogButtonBox::Cancel), kCancelId, QStringLiteral("Cancel"));
    SetControlId(apply_, kApplyId, QStringLiteral("!Apply"));
    apply_->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, &CServerListPropertiesSheet::Apply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
    TranslateDialog(this, 0);
    setWindowTitle(QString::fromStdString(CTranslator::Global().GetString(kCaptionId)));
    // Connected after the tabs are added, since adding the first one already raises
    // currentChanged.
    connect(tabs_, &QTabWidget::currentChanged, this, &CServerListPropertiesSheet::ShowTab);
    // Main is tab 0, so Filter, when present, is tab 1.
    const int first = filterPageFirst && pages_[Filter] != nullptr ? 1 : 0;
    tabs_->setCurrentIndex(first);
    // Needed for tab 0, which is already current, so setCurrentIndex raises no signal. For tab 1
    // the signal has run ShowTab already, so a second run for the same page must do no harm.
    ShowTab(first);
}

CServerListMainPage* CServerListPropertiesSheet::MainPage() const {
    return static_cast<CServerListMainPage*>(pages_[Main]);
}

COptionsPage* CServerListPropertiesSheet::TypePage(int type) const {
    switch (type) {
        case CServerList::kLanSearch: return pages_[Lan];
        case CServerList::kVantor: return pages_[Search];
        case CServerList::kWebList: return pages_[Web];
        default: return nullptr;
    }
}

// Going from LAN search to web list removes the LAN tab and appends the web tab; going to a normal
// list just removes it. Choosing the same type again returns early and leaves the tab alone.
void CServerListPropertiesSheet::SetTypePage(int type) {
    COptionsPage* page = TypePage(type);
    if (page == typePage_) return;
    // removeTab does not delete the page, which is why it can be added again later with its edits.
    if (typePage_ != nullptr) tabs_->removeTab(tabs_->indexOf(typePage_));
    typePage_ = page;
    if (page != nullptr)
        tabs_->addTab(page, QString::fromStdString(CTranslator::Global().GetString(unsigned(page->PageId()))));
}

// Expects a non-null page: null would equal an unset Filter slot or an unset typePage_.
bool CServerListPropertiesSheet::InSheet(const COptionsPage* page) const {
    return page == pages_[Main] || page == pages_[Filter] || page == typePage_;
}

void CServerListPropertiesSheet::ShowTab(int index) {
    // The widget is null for index -1, and the cast then gives null too.
    auto* page = qobject_cast<COptionsPage*>(tabs_->widget(index));
    if (page == nullptr) return;
    page->Init();
    for (size_t slot = 0; slot < pages_.size(); ++slot)
        if (pages_[slot] == page) state_.Shown(slot);
}

void CServerListPropertiesSheet::Apply() {
    // A true result ends the call with the Apply button left as it was; otherwise state_ says
    // whether it stays enabled.
    if (state_.Apply()) return;
    apply_->setEnabled(state_.ApplyEnabled());
}

void CServerListPropertiesSheet::accept() {
    // A true result keeps the sheet open, because QDialog::accept is not reached.
    if (state_.Ok()) return;
    QDialog::accept();
}
