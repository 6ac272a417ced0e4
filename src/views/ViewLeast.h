#pragma once
// What a view of the main window keeps in sight at the least: the splitter
// never makes a view smaller (its minimumSizeHint says how small), and an
// RCON page's output keeps its lines while the page scrolls.
class QAbstractScrollArea;

// The height a scrolled view needs for lines of lineHeight pixels (at least
// its font's line spacing) beside its frame and header, and with scrollBar
// beside its horizontal scroll bar unless that is switched off.
int LinesHeight(const QAbstractScrollArea& view, int lineHeight, int lines, bool scrollBar = true);

// Gives the output view of a page room for lines of lineHeight pixels at
// least, beside its frame, header and horizontal scroll bar: a small
// section scrolls the page rather than squeeze the view to nothing.
void KeepLinesInSight(QAbstractScrollArea* view, int lineHeight, int lines = 3);
