#pragma once
// A read-only label showing a value of the details view written in the link
// markup (ui/LinkMarkup.h): coloured stretches and links. Server texts reach
// it, so every character of the plain text is escaped before Qt sees it and
// only the parser's links are links; their addresses never enter the markup
// Qt reads. Over a link the cursor is a pointing hand and the address shows
// in the main window's status bar; a click with no mouse movement since the
// press opens it (only web and program addresses), and so does Enter on a
// link reached by Tab.
#include <QLabel>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/Helpers.h"
#include "ui/text/LinkMarkup.h"

class CLinkRichEditCtrl : public QLabel {
    Q_OBJECT

public:
    using Opener = std::function<bool(const std::string& url)>;

    // opener opens an address that passed the allow-list; by default the
    // desktop's browser through CUrlOpener.
    explicit CLinkRichEditCtrl(QWidget* parent = nullptr, Opener opener = {});

    // text is UTF-8 markup; defaultColor kDefaultColor is the menu-text
    // colour. With onlyIfChanged, a text whose plain text is the shown one
    // is not set again, unless the default colour changed.
    void SetMarkupText(std::string_view text, ColorRef defaultColor = kDefaultColor, bool onlyIfChanged = true);
    // The segments as they are, never read as markup. With onlyIfChanged,
    // segments that give the shown text, colours and links are not set again,
    // unless the default colour changed.
    void SetSegments(const std::vector<linkmarkup::Segment>& segments, ColorRef defaultColor = kDefaultColor,
                     bool onlyIfChanged = true);
    const linkmarkup::Parsed& Parsed() const { return parsed_; }
    // How often a text was set (tests).
    int TextSets() const { return textSets_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Takes the default colour; false when it changed.
    bool TakeColor(ColorRef defaultColor);
    void Show(linkmarkup::Parsed parsed);
    // Sets the label's text from parsed_.
    void ShowParsed();
    void ApplyColors();
    void OnHovered(const QString& anchor);
    void OnActivated(const QString& anchor);
    const linkmarkup::Link* LinkOfAnchor(const QString& anchor) const;

    Opener opener_;
    linkmarkup::Parsed parsed_;
    ColorRef defaultColor_ = kDefaultColor;
    bool colorSet_ = false;
    bool buttonDown_ = false;
    bool moved_ = false;
    bool releasing_ = false;
    QPoint pressPos_;
    int textSets_ = 0;
};

// The label's rich text for parsed: every character escaped, colours as
// spans, links as anchors "#<index>"; their fixed colours made readable on
// background.
QString LinkMarkupHtml(const linkmarkup::Parsed& parsed, ColorRef background = 0xFFFFFF);
