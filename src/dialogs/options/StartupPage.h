#pragma once
// The "Startup" page: the list and server start-up selects, and the update
// check's two values (kept although Linux packages update through the
// system). Ctrl+A anywhere on the page offers and selects "Alpha".
#include "dialogs/options/OptionsPage.h"
#include "dialogs/options/OptionsValues.h"

class QButtonGroup;

class CCfg5PropertyPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1176;
    explicit CCfg5PropertyPage(const OptionsServices& services, QWidget* parent = nullptr);

    bool TakeFields() override;
    void Apply() override;

    QButtonGroup* Selection() const { return selection_; }
    QComboBox* ServerList() const { return serverList_; }
    QLineEdit* Server() const { return server_; }
    QCheckBox* UpdateCheck() const { return updateCheck_; }
    QComboBox* VersionType() const { return versionType_; }

protected:
    void ReadValues() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowFields();
    void Changed();
    void OfferAlpha();

    options::StartupValues values_;
    QButtonGroup* selection_;
    QComboBox* serverList_;
    QLineEdit* server_;
    QCheckBox* updateCheck_;
    QComboBox* versionType_;
};
