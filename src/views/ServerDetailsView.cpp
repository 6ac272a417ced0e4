/*
 * Shows the current server's details in a scroll area: a ping graph, a key and a flag picture, and
 * lines made of a caption and a value. Relayout handles geometry and caption texts, UpdateDetails
 * handles values, colours and pictures, and events and Qt changes are routed to whichever they
 * affect. Relayout has to come first during construction, because UpdateDetails measures texts
 * against the width of the placed value controls. keyIcon_ and flagCode_ remember what is
 * displayed, so the pictures are renewed when one of them changes.
 */
#include "views/ServerDetailsView.h"

#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <algorithm>

#include "engine/ServerController.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Translator.h"
#include "model/ServerChange.h"
#include "model/ServerState.h"
#include "ui/Colors.h"
#include "ui/GameIconProvider.h"
#include "ui/controls/PingGraphCtrl.h"
#include "views/DetailsLayout.h"
#include "views/ViewLeast.h"

namespace {

constexpr const char* kTag = "CServerDetailsView::OnInitialUpdate";

QString CaptionText(int line) {
    return QString::fromStdString(CTranslator::Global().GetString(kDetailsSections[size_t(line)].captionId));
}

void Place(QWidget* widget, const DetailsRect& r) { widget->setGeometry(r.x, r.y, r.width, r.height); }

}  // namespace

CServerDetailsView::CServerDetailsView(const Services& services, QWidget* parent)
    : QScrollArea(parent),
      controller_(services.controller),
      content_(new QWidget),
      graph_(new CPingGraphCtrl(content_)),
      key_(new QLabel(content_)),
      flag_(new QLabel(content_)) {
    // The scroll area takes ownership of content_, and with it of the child widgets created on it.
    // Not being resizable leaves the content's size to Relayout.
    setWidget(content_);
    setWidgetResizable(false);
    // The values sit on the button face, as the form around them does.
    content_->setAutoFillBackground(true);
    ApplyBackground();
    setFocusPolicy(Qt::NoFocus);
    for (int line = 0; line < kDetailsLineCount; ++line) {
        auto* caption = new QLabel(content_);
        caption->setTextFormat(Qt::PlainText);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A section whose caption id is kDetailsHeading has no caption of its own. Its label still
        // exists, hidden, so captions_ can be indexed by line without gaps.
        caption->setVisible(kDetailsSections[size_t(line)].captionId != kDetailsHeading);
        captions_[size_t(line)] = caption;
        auto* value = new CLinkRichEditCtrl(content_, services.opener);
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        values_[size_t(line)] = value;
    }
    for (QLabel* picture : {key_, flag_}) {
        picture->setScaledContents(false);
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    Relayout();
    UpdateDetails();
    controller_.serverSource.Connect(this, kTag);
    controller_.serverListSource.Connect(this, kTag);
    // The settings source is optional; without it a changed setting is picked up at the next
    // Relayout.
    if (services.settings) services.settings->Connect(this, kTag);
}

// The event sources are disconnected while the object is still whole, so no event reaches a
// half-destroyed view.
CServerDetailsView::~CServerDetailsView() { DisconnectAll(); }

void CServerDetailsView::OnEvent(int sourceId, intptr_t a, intptr_t) {
    switch (sourceId) {
        case kEventServer: {
            const CServerEntry& entry = controller_.GetCurrentServer();
            // A sample is added for events that carry the ping bit and while the entry is valid.
            // Other server events refresh the texts without adding a point to the graph.
            if ((uint32_t(a) & kServerChangePing) && entry.IsValid())
                graph_->AddSample(entry.State().ping, entry.State().lastPingTime);
            UpdateDetails();
            break;
        }
        case kEventServerList:
            if (a == kSelectionChanged) {
                // The samples belong to the server selected before, so they are dropped before the
                // new one is shown.
                graph_->Clear();
                UpdateDetails();
            }
            break;
        case kEventSettings: Relayout(); break;
        default: break;
    }
}

// Measures the widest caption with the present font and language. Headings are left out, as they
// take no room in the caption column.
int CServerDetailsView::CaptionWidth() const {
    const QFontMetrics metrics(font());
    int width = 0;
    for (int line = 0; line < kDetailsLineCount; ++line)
        if (kDetailsSections[size_t(line)].captionId != kDetailsHeading)
            width = std::max(width, metrics.horizontalAdvance(CaptionText(line)));
    return width;
}

// Reads the setting, viewport, font and language afresh each time, so a change in one of them
// needs just another call.
void CServerDetailsView::Relayout() {
    const bool hideGraph = CRegistrySettings::ReadDword(kSettingsSection, kHidePingGraph, 0) != 0;
    const DetailsPlacement p = DetailsLayout::Place(viewport()->width(), 0, CaptionWidth(), hideGraph);
    content_->setUpdatesEnabled(false);
    // The content is at least as large as the viewport, so its background leaves no uncovered
    // strip. With a viewport of 300 x 200 and a placement of 260 x 420 it becomes 300 x 420 and
    // scrolls vertically.
    content_->resize(std::max(viewport()->width(), p.width), std::max(viewport()->height(), p.height));
    graph_->setVisible(p.graphShown);
    if (p.graphShown) Place(graph_, p.graph);
    Place(key_, p.key);
    Place(flag_, p.flag);
    for (int line = 0; line < kDetailsLineCount; ++line) {
        if (kDetailsSections[size_t(line)].captionId != kDetailsHeading) {
            Place(captions_[size_t(line)], p.captions[size_t(line)]);
            // The text is set again along with the position, which is how a language change
            // reaches the captions.
            captions_[size_t(line)]->setText(CaptionText(line));
        }
        Place(values_[size_t(line)], p.values[size_t(line)]);
    }
    content_->setUpdatesEnabled(true);
    content_->update();
}

void CServerDetailsView::UpdateDetails() {
    const DetailsColors colors{SystemColorRef(SystemColor::WindowText, this),
                               SystemColorRef(SystemColor::BtnFace, this)};
    const QFontMetrics metrics(font());
    // Lets DetailsText::Build ask whether a text fits its line, using the value control's present
    // inner width. The widths must therefore be laid out before this runs.
    const auto fits = [&](int line, const std::string& plain) {
        return metrics.horizontalAdvance(QString::fromStdString(plain)) <= values_[size_t(line)]->contentsRect().width();
    };
    const DetailsContent content = DetailsText::Build(controller_, colors, fits);
    for (int line = 0; line < kDetailsLineCount; ++line) {
        const DetailsLine& l = content.lines[size_t(line)];
        values_[size_t(line)]->SetSegments(l.segments, l.color);
    }
    if (content.keyIcon != keyIcon_ || content.flagCode != flagCode_) {
        keyIcon_ = content.keyIcon;
        flagCode_ = content.flagCode;
        ShowPictures();
    }
}

// The palette is set on content_ and not on this view, so the resulting change event goes to
// content_ and does not start changeEvent here again.
void CServerDetailsView::ApplyBackground() {
    QPalette own = content_->palette();
    own.setColor(QPalette::Window, SystemQColor(SystemColor::BtnFace, this));
    content_->setPalette(own);
}

void CServerDetailsView::ShowPictures() {
    const qreal ratio = devicePixelRatioF();
    key_->setPixmap(CGameIconProvider::Icon(keyIcon_, 16, ratio));
    const QPixmap flag = CGameIconProvider::Flag(flagCode_, QSize(21, 14), ratio);
    flag_->setPixmap(flag);
    // A code without a picture gives a null pixmap; the label is then hidden and comes back with
    // the next flag found.
    flag_->setVisible(!flag.isNull());
}

QSize CServerDetailsView::minimumSizeHint() const {
    return {QScrollArea::minimumSizeHint().width(), LinesHeight(*this, 0, 1, false)};
}

// The base class goes first, then the lines are placed for the new viewport width. A scroll bar
// that appears or goes alters that width and leads back here.
void CServerDetailsView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    Relayout();
}

void CServerDetailsView::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::LanguageChange: Relayout(); break;
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
            // The system colours are read on each call and not kept, so both the background and
            // the coloured segments have to be set again.
            ApplyBackground();
            UpdateDetails();
            break;
        // Another screen may have another pixel ratio. The icon and the flag code are unchanged
        // then, so UpdateDetails would skip the pictures and they are fetched directly.
        case QEvent::ScreenChangeInternal: ShowPictures(); break;
        default: break;
    }
}
