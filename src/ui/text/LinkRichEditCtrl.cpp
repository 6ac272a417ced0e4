#include "ui/text/LinkRichEditCtrl.h"

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStatusBar>
#include <algorithm>

#include "ui/Colors.h"
#include "ui/UrlOpener.h"
#include "ui/list/ReadableColor.h"

namespace {

// Blue, red and yellow (0x00BBGGRR) of the markup's colours.
constexpr ColorRef kMarkupColors[] = {kDefaultColor, 0xFF0000, 0x0000FF, 0x00FFFF};

QString ColorName(int color, ColorRef background) {
    return ToQColor(colorlist::ReadableOn(kMarkupColors[color], background)).name();
}

// A stretch of the text as shown: rich text ignores line breaks in its
// source, and the plain form drops them alike.
QString Unbroken(const std::u16string& text, size_t from, size_t to) {
    QString part = QString::fromStdU16String(text.substr(from, to - from));
    part.remove(QLatin1Char('\r'));
    part.remove(QLatin1Char('\n'));
    return part;
}

QString Escaped(const std::u16string& text, size_t from, size_t to) { return Unbroken(text, from, to).toHtmlEscaped(); }

// The main window's status bar, when the control sits in one that has it.
QStatusBar* MainStatusBar(const QWidget* widget) {
    auto* main = qobject_cast<QMainWindow*>(widget->window());
    return main ? main->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

QString LinkMarkupHtml(const linkmarkup::Parsed& parsed, ColorRef background) {
    struct Piece {
        int start, end;
        QString open;
    };
    // Links and colour spans never overlap: markup inside an element is text.
    std::vector<Piece> pieces;
    for (size_t i = 0; i < parsed.links.size(); ++i)
        pieces.push_back({parsed.links[i].start, parsed.links[i].end,
                          QStringLiteral("<a href=\"#%1\" style=\"color:%2; text-decoration:underline\">")
                              .arg(i)
                              .arg(ColorName(linkmarkup::kBlue, background))});
    for (const linkmarkup::Span& span : parsed.colors)
        if (span.color != linkmarkup::kDefault)
            pieces.push_back({span.start, span.end,
                              QStringLiteral("<span style=\"color:%1\">").arg(ColorName(span.color, background))});
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });

    QString html = QStringLiteral("<span style=\"white-space:pre\">");
    size_t at = 0;
    const std::u16string& text = parsed.text;
    for (const Piece& piece : pieces) {
        const size_t start = std::max(at, size_t(piece.start));
        const size_t end = std::max(start, std::min(text.size(), size_t(piece.end)));
        html += Escaped(text, at, start);
        html += piece.open;
        html += Escaped(text, start, end);
        html += piece.open.startsWith(QLatin1String("<a")) ? QStringLiteral("</a>") : QStringLiteral("</span>");
        at = end;
    }
    html += Escaped(text, at, text.size());
    html += QStringLiteral("</span>");
    return html;
}

CLinkRichEditCtrl::CLinkRichEditCtrl(QWidget* parent, Opener opener) : QLabel(parent), opener_(std::move(opener)) {
    if (!opener_) opener_ = [](const std::string& url) { return CUrlOpener().Open(url); };
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkHovered, this, &CLinkRichEditCtrl::OnHovered);
    connect(this, &QLabel::linkActivated, this, &CLinkRichEditCtrl::OnActivated);
    ApplyColors();
}

void CLinkRichEditCtrl::ApplyColors() {
    const QPalette app = QApplication::palette();
    QPalette own = palette();
    own.setColor(QPalette::Window, SystemQColor(SystemColor::BtnFace, app));
    own.setColor(QPalette::WindowText, ColorOr(defaultColor_, SystemColor::MenuText, app));
    setPalette(own);
    // The coloured stretches follow the background.
    if (!parsed_.text.empty()) ShowParsed();
}

void CLinkRichEditCtrl::ShowParsed() {
    // Without links or colours the text is shown plain: no rich-text
    // document is built for each new value (the details change every few
    // seconds), and server text is never read as markup either way.
    const bool rich = !parsed_.links.empty() || std::any_of(parsed_.colors.begin(), parsed_.colors.end(),
                                                            [](const linkmarkup::Span& span) {
                                                                return span.color != linkmarkup::kDefault;
                                                            });
    setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    setText(rich ? LinkMarkupHtml(parsed_, ToColorRef(palette().color(QPalette::Window)))
                 : Unbroken(parsed_.text, 0, parsed_.text.size()));
}

void CLinkRichEditCtrl::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange) ApplyColors();
}

bool CLinkRichEditCtrl::TakeColor(ColorRef defaultColor) {
    if (colorSet_ && defaultColor == defaultColor_) return true;
    colorSet_ = true;
    defaultColor_ = defaultColor;
    ApplyColors();
    return false;
}

void CLinkRichEditCtrl::SetMarkupText(std::string_view text, ColorRef defaultColor, bool onlyIfChanged) {
    const bool sameColor = TakeColor(defaultColor);
    linkmarkup::Parsed parsed = linkmarkup::ParseUtf8(text);
    // The shown text (and its links) stays when only colours would change.
    if (onlyIfChanged && sameColor && parsed.text == parsed_.text) return;
    Show(std::move(parsed));
}

void CLinkRichEditCtrl::SetSegments(const std::vector<linkmarkup::Segment>& segments, ColorRef defaultColor,
                                    bool onlyIfChanged) {
    const bool sameColor = TakeColor(defaultColor);
    linkmarkup::Parsed parsed = linkmarkup::FromSegments(segments);
    if (onlyIfChanged && sameColor && parsed.text == parsed_.text && parsed.colors == parsed_.colors &&
        parsed.links == parsed_.links)
        return;
    Show(std::move(parsed));
}

void CLinkRichEditCtrl::Show(linkmarkup::Parsed parsed) {
    parsed_ = std::move(parsed);
    ShowParsed();
    ++textSets_;
    // Tab stops at a value only when it has links to reach.
    setFocusPolicy(parsed_.links.empty() ? Qt::NoFocus : Qt::StrongFocus);
}

const linkmarkup::Link* CLinkRichEditCtrl::LinkOfAnchor(const QString& anchor) const {
    if (!anchor.startsWith(QLatin1Char('#'))) return nullptr;
    bool ok = false;
    const int index = anchor.mid(1).toInt(&ok);
    return ok && index >= 0 && size_t(index) < parsed_.links.size() ? &parsed_.links[size_t(index)] : nullptr;
}

void CLinkRichEditCtrl::OnHovered(const QString& anchor) {
    QStatusBar* bar = MainStatusBar(this);
    if (!bar) return;
    const linkmarkup::Link* link = LinkOfAnchor(anchor);
    if (link && !buttonDown_)
        bar->showMessage(QString::fromStdU16String(link->address));  // drawn as plain text
    else if (!link)
        bar->clearMessage();
}

void CLinkRichEditCtrl::OnActivated(const QString& anchor) {
    // A press, a move and a release is a drag, not a click.
    if (releasing_ && moved_) return;
    const linkmarkup::Link* link = LinkOfAnchor(anchor);
    if (!link) return;
    const std::string address = QString::fromStdU16String(link->address).toStdString();
    if (ClassifyUrl(address) == UrlKind::Refused) return;
    opener_(address);
}

void CLinkRichEditCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        buttonDown_ = true;
        moved_ = false;
        pressPos_ = event->position().toPoint();
    }
    QLabel::mousePressEvent(event);
}

void CLinkRichEditCtrl::mouseMoveEvent(QMouseEvent* event) {
    // Only a real movement counts: some systems repeat the press position.
    if (buttonDown_ && event->position().toPoint() != pressPos_) moved_ = true;
    QLabel::mouseMoveEvent(event);
}

void CLinkRichEditCtrl::mouseReleaseEvent(QMouseEvent* event) {
    releasing_ = true;
    QLabel::mouseReleaseEvent(event);
    releasing_ = false;
    if (event->button() == Qt::LeftButton) buttonDown_ = false;
}
