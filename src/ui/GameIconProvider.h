#pragma once
// The program's small pictures, drawn in code: a game's badge (a rounded
// square with up to three letters of its id, coloured by the id), the user
// data, relay and key icons, and the country flags from the country table's
// images. Pictures are kept once drawn, by kind, size and pixel ratio.
#include <QPixmap>
#include <QSize>
#include <string_view>

#include "ui/IconIds.h"
#include "ui/list/ColorListView.h"

class CGameIconProvider {
public:
    // size: logical pixels of the square (16 or 32 in the program).
    static QPixmap GameIcon(std::string_view gameId, int size, qreal ratio = 1.0);
    // An IconResource; null for an unknown id.
    static QPixmap Icon(uintptr_t iconId, int size, qreal ratio = 1.0);
    // The flag of a country code, scaled to size; null when it has none.
    static QPixmap Flag(std::string_view code, QSize size, qreal ratio = 1.0);
    // The badge colour of a game id (0x00BBGGRR would drift between runs;
    // this one is the same for an id everywhere).
    static QColor BadgeColor(std::string_view gameId);
    // Up to three letters (or digits) of the id, upper case.
    static QString BadgeText(std::string_view gameId);

    // The colour list's pictures for cells that name them (IconIds.h).
    static CColorListView::PictureProvider ListPictures();
};
