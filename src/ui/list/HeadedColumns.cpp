#include "ui/list/HeadedColumns.h"

#include <QHeaderView>
#include <algorithm>

int HeadedWidth(const QHeaderView& header, int column, int width) {
    return std::max(width, header.sectionSizeHint(column));
}

void SetHeadedColumnWidth(QHeaderView* header, int column, int width) {
    header->resizeSection(column, HeadedWidth(*header, column, width));
}
