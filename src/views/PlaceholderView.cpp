/*
 * Paints a view's translated title in the middle of an otherwise empty pane, using the string id
 * from its view table row.
 */
#include "views/PlaceholderView.h"

#include <QPainter>

#include "foundation/text/Translator.h"

CPlaceholderView::CPlaceholderView(const ViewTableRow& row, QWidget* parent)
    : QFrame(parent), titleId_(row.titleId) {
    setObjectName(QString::fromLatin1(row.className));
    setFocusPolicy(Qt::StrongFocus);
    // Without this, Qt would not paint the base background of a child widget.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

// Read at every paint, so a change of language shows at once.
QString CPlaceholderView::Title() const { return QString::fromStdString(CTranslator::Global().GetString(titleId_)); }

void CPlaceholderView::paintEvent(QPaintEvent* event) {
    // The frame is drawn first, so the title lands on top.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, Title());
}

QWidget* CreatePlaceholderView(const ViewTableRow& row, const CViewContext&, QWidget* parent) {
    return new CPlaceholderView(row, parent);
}
