#pragma once
// The "Rcon" page: the console cache and the log files.
#include "dialogs/options/OptionsPage.h"
#include "dialogs/options/OptionsValues.h"

class CCfg6PropertyPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1177;
    explicit CCfg6PropertyPage(const OptionsServices& services, QWidget* parent = nullptr);

    bool TakeFields() override;
    void Apply() override;

    QLineEdit* Cache() const { return cache_; }
    // The five flags in the order of their settings.
    QCheckBox* Flag(size_t index) const { return flags_.at(index); }

protected:
    void ReadValues() override;

private:
    options::RconValues values_;
    QLineEdit* cache_;
    std::vector<QCheckBox*> flags_;
};
