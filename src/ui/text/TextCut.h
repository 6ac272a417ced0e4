#pragma once
// Cutting texts to the lengths the controls take.
#include <QString>

// text cut to at most maxUnits UTF-16 units, never inside a surrogate pair.
QString CutToUnits(const QString& text, int maxUnits);
