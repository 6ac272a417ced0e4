/*
 * Widens header sections that have become too narrow for their title or sample text. A single
 * keeper per header listens for resizes, new sections, title and sort arrow changes, and font or
 * style changes. Each of these leads to Keep, which compares a section with its least and enlarges
 * it if needed. Sample texts are stored by column number and may be set before the section exists.
 */
#include "ui/list/HeadedColumns.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <algorithm>

#include "ui/list/ColorListView.h"

namespace {

// The space a list's cell leaves on either side of its text.
int CellInset(const QWidget& list) {
    // The colour list paints its own cells with a fixed inset; for other lists the margin comes
    // from the style.
    if (qobject_cast<const CColorListView*>(&list)) return CColorListView::kCellInset;
    return list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
}

}  // namespace

CHeadedColumns& CHeadedColumns::Of(QHeaderView* header) {
    // The keeper is a direct child of its header, so a second call finds it instead of connecting
    // the signals twice.
    if (auto* keeper = header->findChild<CHeadedColumns*>(QString(), Qt::FindDirectChildrenOnly)) return *keeper;
    return *new CHeadedColumns(header);
}

CHeadedColumns::CHeadedColumns(QHeaderView* header) : QObject(header), header_(header) {
    header->installEventFilter(this);
    // Forms are measured in the list's font, so the list's own font changes must be seen as well
    // as the header's.
    if (QWidget* list = header->parentWidget()) list->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int) { Keep(column); });
    connect(header, &QHeaderView::sectionCountChanged, this, [this] { MeasureAll(); });
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this] { MeasureAll(); });
    // A title changes with the language.
    if (QAbstractItemModel* model = header->model())
        connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { MeasureAll(); });
}

void CHeadedColumns::SetForm(int column, const QString& form) {
    if (column < 0) return;
    if (size_t(column) >= forms_.size()) forms_.resize(size_t(column) + 1);
    if (forms_[size_t(column)] == form) return;
    forms_[size_t(column)] = form;
    Keep(column);
}

void CHeadedColumns::WidenForm(int column, const QString& text) {
    if (column < 0) return;
    QString form = text;
    // Counts with equally many digits measure the same: 17 and 42 both become 00, so the column
    // does not shift as the numbers change.
    for (QChar& c : form)
        if (c.isDigit()) c = u'0';
    const QWidget* list = header_->parentWidget() ? header_->parentWidget() : header_;
    const QFontMetrics metrics = list->fontMetrics();
    const QString old = size_t(column) < forms_.size() ? forms_[size_t(column)] : QString();
    if (metrics.horizontalAdvance(form) > metrics.horizontalAdvance(old)) SetForm(column, form);
}

int CHeadedColumns::FormWidth(int column) const {
    if (column < 0 || size_t(column) >= forms_.size() || forms_[size_t(column)].isEmpty()) return 0;
    const QWidget* list = header_->parentWidget() ? header_->parentWidget() : header_;
    return list->fontMetrics().horizontalAdvance(forms_[size_t(column)]) + 2 * CellInset(*list);
}

int CHeadedColumns::Least(int column) {
    return std::max(header_->sectionSizeHint(column), FormWidth(column));
}

void CHeadedColumns::Keep(int column) {
    // A hidden section reports size 0 and would otherwise be taken for one that is too narrow.
    if (keeping_ || column < 0 || column >= header_->count() || header_->isSectionHidden(column)) return;
    const int least = Least(column);
    if (header_->sectionSize(column) >= least) return;
    // resizeSection emits sectionResized, which calls Keep again; the flag ends that nested call
    // at once.
    keeping_ = true;
    header_->resizeSection(column, least);
    keeping_ = false;
}

void CHeadedColumns::MeasureAll() {
    for (int column = 0; column < header_->count(); ++column) Keep(column);
}

bool CHeadedColumns::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed and still reaches the widget.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) MeasureAll();
    return QObject::eventFilter(watched, event);
}

void SetHeadedColumnWidth(QHeaderView* header, int column, int width) {
    CHeadedColumns& keeper = CHeadedColumns::Of(header);
    // The least is applied before resizing, so the section never passes through the narrower
    // width.
    header->resizeSection(column, std::max(width, keeper.Least(column)));
}
