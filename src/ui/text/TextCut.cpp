/*
 * Shortens a string by UTF-16 units, dropping a high surrogate the cut would strand.
 */
#include "ui/text/TextCut.h"

#include <algorithm>

QString CutToUnits(const QString& text, int maxUnits) {
    if (text.size() <= maxUnits) return text;
    int length = std::max(0, maxUnits);
    if (length > 0 && text.at(length - 1).isHighSurrogate()) --length;
    return text.left(length);
}
