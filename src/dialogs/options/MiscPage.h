#pragma once
// The "Misc" page: automatic refresh and its rate, the remaining switches and
// the language of the next start.
#include "dialogs/options/OptionsPage.h"
#include "dialogs/options/OptionsValues.h"

class CCfg3PropertyPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1153;
    explicit CCfg3PropertyPage(const OptionsServices& services, QWidget* parent = nullptr);

    bool TakeFields() override;
    void Apply() override;

    QLineEdit* Rate() const { return rate_; }
    // The flags: auto update, beep, player IDs, manual add, tray, list
    // order, secure mode.
    QCheckBox* Flag(size_t index) const { return flags_.at(index); }
    QComboBox* Language() const { return language_; }

protected:
    void ReadValues() override;

private:
    options::MiscValues values_;
    QLineEdit* rate_;
    std::vector<QCheckBox*> flags_;
    QComboBox* language_;
    int shownLanguage_ = -1;  // the list's selection when the page showed
};
