/*
 * Builds the update notice in one of two forms, depending on whether an updater command is set:
 * with Install as the default button, or with a package manager text, Install hidden and possibly
 * a home page link. Controls first get their ids and English texts, then TranslateDialog runs, and
 * the texts that depend on the form are set after it. ShowNewVersion opens the dialog without
 * waiting and reports through a callback whether it was accepted.
 */
#include "dialogs/NewVersionDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"
#include "ui/SafeText.h"
#include "ui/WindowTranslator.h"
#include "ui/controls/SmallControls.h"

namespace {

enum : unsigned {
    kStrInstall = 63400,
    kStrUsePackageManager = 63401,
    kStrHomePage = 63402,
};

constexpr int kTextChars = 48;

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

CNewVersionDlg::CNewVersionDlg(const std::string& version, const std::string& detail, core::IUserInterface* ui,
                               QWidget* parent)
    : QDialog(parent), text_(new QLabel(this)), version_(new QLineEdit(this)) {
    SetControlId(this, kDialogId, QStringLiteral("!New version available"));
    // Read once, so that the text, the buttons and the link agree on the form.
    const bool canInstall = !master::UpdaterCommand().empty();
    SetControlId(text_, kTextId,
                 QStringLiteral("!A new QVOX version is available for download now. Hit install to start the auto "
                                "update tool for installation."));
    text_->setWordWrap(true);
    // A wrapped label has no fixed line length of its own; this sets it to about 48 average
    // characters.
    text_->setMinimumWidth(text_->fontMetrics().averageCharWidth() * kTextChars);
    auto* versionLabel = new QLabel(this);
    SetControlId(versionLabel, kVersionLabelId, QStringLiteral("!Version:"));
    versionLabel->setBuddy(version_);
    SetControlId(version_, kVersionId);
    version_->setReadOnly(true);
    // The brackets stay even when the detail is empty.
    version_->setText(ServerText(version) + QStringLiteral(" (") + ServerText(detail) + QStringLiteral(")"));
    // setText leaves the cursor at the end, which would scroll a long version out of view at its
    // start.
    version_->setCursorPosition(0);

    auto* buttons = new QDialogButtonBox(this);
    install_ = buttons->addButton(QStringLiteral("Install"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    SetControlId(install_, kInstallId);
    SetControlId(cancel_, kCancelId, QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(text_, 0, 0, 1, 2);
    layout->addWidget(versionLabel, 1, 0);
    layout->addWidget(version_, 1, 1);
    // The setting is read only when there is no updater. An empty text, for either reason, means
    // no link.
    const std::string homePage = canInstall ? std::string() : CRegistrySettings::ReadString("Settings", "UrlHomePage");
    QLabel* homePageLabel = nullptr;
    if (!homePage.empty()) {
        homePageLabel = new QLabel(this);
        homePage_ = new CStaticEx(ui, this);
        homePage_->SetTextColor(CStaticEx::LinkColor(QApplication::palette()));
        homePage_->setAutoFillBackground(false);
        homePage_->SetURL(homePage);
        homePage_->SetLink(true);
        homePage_->setText(Utf8(homePage));
        layout->addWidget(homePageLabel, 2, 0);
        layout->addWidget(homePage_, 2, 1);
    }
    // Row 3 in both forms; row 2 stays empty when no home page is offered.
    layout->addWidget(buttons, 3, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Has to come before the texts set below, or it could replace them again.
    TranslateDialog(this, kDialogId);
    // Its id is OK's, whose string says "OK".
    install_->setText(Utf8(CStringEx::LoadTranslated(kStrInstall)));
    if (homePageLabel) SetPlainText(homePageLabel, Utf8(CStringEx::LoadTranslated(kStrHomePage)));
    if (canInstall) {
        install_->setDefault(true);
        install_->setFocus();
    } else {
        SetPlainText(text_, Utf8(CStringEx::LoadTranslated(kStrUsePackageManager)));
        install_->hide();
        // Enter and the focus must not rest on the hidden Install button.
        cancel_->setDefault(true);
        cancel_->setFocus();
    }
}

void CNewVersionDialogs::ShowNewVersion(const std::string& version, const std::string& detail,
                                        std::function<void(bool install)> done) {
    // The dialog is not owned here: it deletes itself once closed. Without an owner it has no
    // parent.
    auto* dialog = new CNewVersionDlg(version, detail, ui_, owner_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    // Cancel, Escape and the close button report false. done is called without a test, so it must
    // not be empty.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [done = std::move(done)](int result) { done(result == QDialog::Accepted); });
    dialog->show();
}
