#pragma once
// Every list with a header keeps its heads whole: a column is never
// narrower than its head's title needs in the header's current font.
class QHeaderView;

// width, or the head's need when that is more.
int HeadedWidth(const QHeaderView& header, int column, int width);
// Sets a column's width, never narrower than its head needs.
void SetHeadedColumnWidth(QHeaderView* header, int column, int width);
