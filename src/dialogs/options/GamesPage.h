#pragma once
// The "Games" page: the games the program can start, with their folders. A
// double click opens the game's settings dialog, which writes them itself;
// the page has nothing to write.
#include "dialogs/options/OptionsPage.h"

class QTreeWidget;

class CCfg9PropertyPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1220;
    explicit CCfg9PropertyPage(const OptionsServices& services, QWidget* parent = nullptr);

    void Apply() override {}

    QTreeWidget* Games() const { return games_; }
    // The settings dialog of the game in row, then the folders anew.
    void OpenGame(int row);

protected:
    void ReadValues() override;

private:
    void FillDirectories();

    QTreeWidget* games_;
};
