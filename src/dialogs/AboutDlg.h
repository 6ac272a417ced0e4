#pragma once
// The About box: the program's icon and picture, the credits with version and
// build time, and the web links from the settings. A "splash.bmp" in the
// working folder replaces the picture drawn here.
#include <QDialog>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

class CStaticEx;
class QLabel;
class QPlainTextEdit;

namespace core {
class IUserInterface;
}

// The credits: the first line names the program and version, the last one
// the build time ("Creation-Time: %s ").
std::string AboutCreditsText(std::string_view version, std::string_view buildTime);

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    struct Services {
        // Opens the links (through its address allow-list).
        core::IUserInterface* ui = nullptr;
        // Where "splash.bmp" is looked for.
        std::filesystem::path workingFolder;
    };
    static constexpr int kLinkCount = 3;
    // The settings under "Settings" that hold the links' targets.
    static constexpr std::array<const char*, kLinkCount> kLinkSettings = {"UrlHomePage", "UrlHomePageEnglish",
                                                                          "UrlSponsor"};

    explicit CAboutDlg(Services services, QWidget* parent = nullptr);

    const std::string& CreditsText() const { return credits_; }
    QPlainTextEdit* CreditsEdit() const { return creditsEdit_; }
    QLabel* Picture() const { return picture_; }
    CStaticEx* Link(int index) const { return links_[size_t(index)]; }

private:
    void LoadPicture(const std::filesystem::path& workingFolder);

    std::string credits_;
    QLabel* picture_;
    QPlainTextEdit* creditsEdit_;
    std::array<CStaticEx*, kLinkCount> links_{};
};
