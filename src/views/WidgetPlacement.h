#pragma once
// A top-level window's placement kept in a "View" value (the 44-byte record
// of FrameRules.h): stored while the window shows, and put back on a screen
// that exists.
class QWidget;

namespace frame {

// Stores where widget shows; nothing while it is hidden.
void SaveWidgetPlacement(const QWidget& widget, const char* value);
// Places and shows widget as stored, at least minimumSize wide and high;
// false (and nothing done) when nothing is stored.
bool RestoreWidgetPlacement(QWidget& widget, const char* value, int minimumSize);

}  // namespace frame
