/*
 * Builds the credits text and shows it in the About dialog beside an icon, a picture and a grid of
 * links. The constructor formats the credits before any widget exists, then creates the widgets
 * and layouts, and calls LoadPicture near the end because that fills the picture label made
 * earlier. The child widgets are owned by the dialog through Qt's parent mechanism, so the raw
 * pointers in the members need no delete. Both drawings use device-independent units on pixmaps
 * sized for the screen's pixel ratio.
 */
#include "dialogs/AboutDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/image/DibImage.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "program/BuildTime.h"
#include "ui/controls/DibPicture.h"
#include "ui/controls/SmallControls.h"

namespace {

// The table's text of id, the English one when the tables lack it.
QString TextOr(unsigned id, const char* english) {
    // An empty result counts as a missing text. The QString is a copy, so it does not depend on
    // this local string.
    const std::string text = CStringEx::LoadTranslated(id);
    return QString::fromUtf8(text.empty() ? english : text.c_str());
}

constexpr unsigned kStrTitle = 64315, kStrHomePage = 64316, kStrSponsor = 64317, kStrClose = 62111;

// Read without an English fallback, unlike the texts above: an empty result leaves the first
// credits line ending after "QVOX ".
constexpr unsigned kStrAppVersion = 101;
constexpr QColor kGreen(0x2E, 0x8B, 0x57);
// In device-independent units; the drawing code multiplies by the pixel ratio.
constexpr QSize kPictureSize(128, 176);
constexpr int kIconSize = 32;

// One line per entry; the first and last carry the version and build time.
constexpr std::string_view kCreditsTemplate[] = {
    "\t\t\tQVOX %s",
    "",
    "A game-server browser and remote-administration tool.",
    "Written and maintained by the QVOX developers.",
    "",
    "Contributors:",
    "  The QVOX developers - program, protocols, administration",
    "  The translators - the program's ten languages",
    "  The testers - bug reports and captured server answers",
    "",
    "Thanks to everyone who reported a fault, sent a server answer",
    "or suggested a feature.",
    "",
    "Terms of use:",
    "QVOX is free to use and may be passed on freely, unchanged",
    "and without charge.",
    "",
    "Data sent to the master server:",
    "For the version check, the console log and the features that",
    "need it, QVOX sends the data those features name to the master",
    "server. No other data is transferred.",
    "",
    "Open-source code used by QVOX:",
    "  Qt - The Qt Company and contributors (LGPL 3)",
    "  libcurl - Daniel Stenberg and contributors (curl licence)",
    "  libsodium - Frank Denis (ISC licence)",
    "  libmd - message digest functions (BSD licence)",
    "  libpcap - The Tcpdump Group (BSD licence)",
    "  Flag pictures - the public-domain flag collection",
    "",
    "No warranty:",
    "QVOX is provided as it is, without warranty of any kind, either",
    "expressed or implied, including the warranties of merchantability",
    "and fitness for a particular purpose.",
    "In no event shall the authors be liable for any damage arising",
    "from the use of or the inability to use this program.",
    "",
    "",
    "Creation-Time: %s ",
};
// Adding or removing a credits line stops the build until this count is changed too.
static_assert(std::size(kCreditsTemplate) == 39);

// The picture shown without a "splash.bmp".
QPixmap DrawnPicture(qreal ratio) {
    // At ratio 2 the pixmap has 256 x 352 real pixels, but with the ratio set on it the painter
    // still works in 128 x 176 units. The ratio must be set before the painter is opened, or the
    // drawing would fill only a part of the pixmap.
    QPixmap pixmap(kPictureSize * ratio);
    pixmap.setDevicePixelRatio(ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(kPictureSize));
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0, QColor(0x1F, 0x5E, 0x3B));
    sky.setColorAt(1, kGreen);
    // A new pixmap holds undefined pixels; the gradient covers the whole area, so no separate fill
    // is needed.
    p.fillRect(area, sky);
    // The centre is at x = 64, so the ring spans 28 to 100 in both directions around the point
    // (64, 64).
    const QRectF ring(area.center().x() - 36, 28, 72, 72);
    p.setPen(QPen(Qt::white, 8));
    p.drawEllipse(ring);
    // A diagonal from (78, 78) to (106, 106). It starts inside the ring and crosses it at about
    // (89, 89), which makes the handle of a magnifying glass.
    p.drawLine(ring.center() + QPointF(14, 14), ring.bottomRight() + QPointF(6, 6));
    QFont font = QApplication::font();
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 118, area.width(), 40), Qt::AlignCenter, QStringLiteral("QVOX"));
    return pixmap;
}

// The program's icon, as large as the dialog shows it.
QPixmap DrawnIcon(qreal ratio) {
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // The rounded square leaves the corners unpainted, so they have to be made transparent first.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawRoundedRect(QRectF(0, 0, kIconSize, kIconSize), 5, 5);
    QFont font = QApplication::font();
    // Multiplied before dividing: 32 * 3 / 4 is 24, whereas 3 / 4 alone would be 0 in integers.
    font.setPixelSize(kIconSize * 3 / 4);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, kIconSize, kIconSize), Qt::AlignCenter, QStringLiteral("Q"));
    return pixmap;
}


}  // namespace

// Works on a copy of each template line, so the table stays unchanged and the function can be
// called with other values at any time.
std::string AboutCreditsText(std::string_view version, std::string_view buildTime) {
    const size_t last = std::size(kCreditsTemplate) - 1;
    std::string text;
    for (size_t i = 0; i <= last; ++i) {
        std::string line(kCreditsTemplate[i]);
        // Only the first and last lines are searched for "%s", and both must contain it: replace()
        // throws when find() has found nothing. With version "1.2" the first line becomes three
        // tabs and "QVOX 1.2". The space after the build time is kept.
        if (i == 0 || i == last) line.replace(line.find("%s"), 2, i == 0 ? version : buildTime);
        text += line;
        // The line break goes between lines, so the text does not end with one.
        if (i != last) text += '\n';
    }
    return text;
}

CAboutDlg::CAboutDlg(Services services, QWidget* parent)
    : QDialog(parent), credits_(AboutCreditsText(CStringEx::LoadTranslated(kStrAppVersion), BuildTimeText())) {
    setWindowTitle(TextOr(kStrTitle, "About"));

    auto* icon = new QLabel(this);
    icon->setPixmap(DrawnIcon(devicePixelRatioF()));
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    creditsEdit_ = new QPlainTextEdit(QString::fromStdString(credits_), this);
    creditsEdit_->setReadOnly(true);
    creditsEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // As high as the picture and the icon together: 176 + 32 = 208.
    creditsEdit_->setMinimumSize(440, kPictureSize.height() + kIconSize);

    auto* pictures = new QVBoxLayout;
    pictures->addWidget(icon);
    pictures->addWidget(picture_);
    pictures->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(pictures);
    top->addWidget(creditsEdit_, 1);

    // Each link is hidden while its setting is empty, and its label with it.
    const QString labels[kLinkCount] = {TextOr(kStrHomePage, "Visit QVOX homepage:"), QString(),
                                        TextOr(kStrSponsor, "Sponsored by:")};
    auto* linkGrid = new QGridLayout;
    // The row number selects the label, the setting and the slot in links_ alike, so the three
    // must keep the same order. Widgets are created for an empty setting as well, which keeps
    // Link() non-null for the indexes 0 to 2. The second row has no label text of its own.
    for (int i = 0; i < kLinkCount; ++i) {
        const std::string url = CRegistrySettings::ReadString("Settings", kLinkSettings[size_t(i)]);
        auto* link = new CStaticEx(services.ui, this);
        link->SetFont(10, 400, 0, QStringLiteral("MS Sans Serif"));
        link->SetTextColor(CStaticEx::LinkColor(QApplication::palette()));
        link->setAutoFillBackground(false);
        link->SetURL(url);
        link->SetLink(true);
        link->setText(QString::fromStdString(url));
        link->setVisible(!url.empty());
        links_[size_t(i)] = link;
        auto* label = new QLabel(labels[i], this);
        label->setVisible(!url.empty());
        linkGrid->addWidget(label, i, 0);
        linkGrid->addWidget(link, i, 1);
    }
    // Extra width goes to the links, and the labels stay as narrow as their text.
    linkGrid->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(TextOr(kStrClose, "Close"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    // The only button has the accept role, so pressing Close ends the dialog as accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(linkGrid);
    layout->addWidget(buttons);

    LoadPicture(services.workingFolder);
    // Puts the keyboard focus on Close rather than leaving it to the tab order.
    close->setFocus();
}

void CAboutDlg::LoadPicture(const std::filesystem::path& workingFolder) {
    // An empty working folder gives the relative path "splash.bmp", which is looked up in the
    // process's current directory.
    const std::filesystem::path file = workingFolder / "splash.bmp";
    std::error_code error;
    // The overload with an error code does not throw. A failed check returns false like a missing
    // file, so the drawn picture appears in both cases.
    if (!std::filesystem::exists(file, error)) {
        picture_->setPixmap(DrawnPicture(devicePixelRatioF()));
        return;
    }
    // A file that cannot be read or decoded leaves the picture empty, silently.
    CDibImage image;
    // The bitmap is shown at its own size; it is not scaled to kPictureSize.
    if (image.Load(file)) picture_->setPixmap(QPixmap::fromImage(DibToQImage(image)));
}
