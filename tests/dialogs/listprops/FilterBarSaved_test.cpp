// The filter bar with the list properties' Filter page: with no saved filter
// the bar says so and its button opens the page; a filter saved there shows
// in the bar, which applies it to the list.
// The server model first: it has a field named like a Qt keyword.
#include "engine/controller/ControllerTestSupport.h"
#include "model/ServerFilter.h"
#include "model/ServerList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "dialogs/listprops/ServerFilterPage.h"
#include "dialogs/listprops/ServerListPropertiesSheet.h"
#include "foundation/text/Country.h"
#include "support/FakeUserInterface.h"
#include "ui/controls/ImageButton.h"
#include "views/ServerDialogBars.h"

namespace {

class FilterBarSavedTest : public controllertest::ControllerFixture {
protected:
    FilterBarSavedTest() {
        services.savedFilters = &saved;
        services.filterChanged = [this](intptr_t) { controller.serverListSource.Fire(nullptr, kFilterChanged, 0); };
    }

    testsupport::FakeUserInterface fakeUi;
    OptionsServices options{fakeUi};
    CCountryTable countries;
    ListPropertiesServices services{options, countries};
    CServerFilterList saved;
    std::unique_ptr<CServerListPropertiesSheet> sheet;
};

TEST_F(FilterBarSavedTest, AFilterSavedOnTheFilterPageIsListedAndApplied) {
    CServerFilterDlgBar bar(controller, saved, [this] {
        sheet = std::make_unique<CServerListPropertiesSheet>(controller.GetCurrentServerList(), true, services);
        sheet->show();
    });
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_EQ(bar.Combo()->count(), 0);
    EXPECT_EQ(bar.Combo()->placeholderText(), "(no saved filters)");
    EXPECT_FALSE(bar.Combo()->toolTip().isEmpty());

    // The button is the way to the page: save a filter of ping 80 as "Fast".
    bar.PropertiesButton()->click();
    ASSERT_NE(sheet, nullptr);
    auto* page = static_cast<CServerFilterPage*>(sheet->Page(CServerListPropertiesSheet::Filter));
    page->PingCheck()->click();
    page->Ping()->selectAll();
    QTest::keyClicks(page->Ping(), "80");
    page->Saved()->lineEdit()->selectAll();
    QTest::keyClicks(page->Saved()->lineEdit(), "Fast");
    ASSERT_TRUE(page->AddButton()->isEnabled());
    page->AddButton()->click();
    // Cancel: the list keeps its filter, the saved one stays saved.
    sheet->reject();
    EXPECT_EQ(controller.GetCurrentServerList().filter.maxPing, CServerFilter().maxPing);

    // Opening the drop-down lists it; choosing it filters the list.
    bar.Combo()->showPopup();
    ASSERT_EQ(bar.Combo()->count(), 1);
    EXPECT_EQ(bar.Combo()->itemText(0), "Fast");
    EXPECT_TRUE(bar.Combo()->placeholderText().isEmpty());
    bar.Combo()->hidePopup();
    bar.Combo()->setCurrentIndex(0);
    Q_EMIT bar.Combo()->activated(0);
    EXPECT_EQ(controller.GetCurrentServerList().filter.maxPing, 80);
    EXPECT_EQ(bar.Combo()->currentText(), "Fast");
}

}  // namespace
