/*
 * Paints small pictures with QPainter on first request and hands out copies from a shared cache
 * afterwards. The picture functions build a key and a drawing; Cached adds size and ratio to the
 * key and runs the drawing only when that combination is new. Entries are never removed and the
 * cache has no lock, so calls belong on the GUI thread, as QPixmap does.
 */
#include "ui/GameIconProvider.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "foundation/text/Country.h"

namespace {

// Pictures drawn so far: their count stays small (games x sizes).
QHash<QString, QPixmap>& Cache() {
    static QHash<QString, QPixmap> cache;
    return cache;
}

template <typename Draw>
QPixmap Cached(const QString& key, QSize size, qreal ratio, Draw draw) {
    const QString full = key + QStringLiteral("/%1x%2@%3").arg(size.width()).arg(size.height()).arg(ratio);
    auto& cache = Cache();
    if (auto it = cache.constFind(full); it != cache.constEnd()) return *it;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        // The painter must end before the pixmap is copied into the cache, hence the block around
        // it. It scales by the pixmap's ratio, so draw gets a rectangle in logical pixels.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    cache.insert(full, pixmap);
    return pixmap;
}

void DrawKey(QPainter& p, const QRectF& r, const QColor& color) {
    const qreal s = r.width();
    QPen pen(color.darker(160), s / 16.0);
    p.setPen(pen);
    p.setBrush(color);
    // The bow, the shaft and two teeth.
    const QRectF bow(r.left() + s * 0.06, r.top() + s * 0.3, s * 0.4, s * 0.4);
    QPainterPath path;
    path.addEllipse(bow);
    path.addRect(QRectF(bow.right() - s * 0.02, r.top() + s * 0.44, s * 0.52, s * 0.13));
    path.addRect(QRectF(r.left() + s * 0.72, r.top() + s * 0.56, s * 0.08, s * 0.18));
    path.addRect(QRectF(r.left() + s * 0.86, r.top() + s * 0.56, s * 0.08, s * 0.14));
    p.drawPath(path.simplified());
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(bow.center().x() - s * 0.04, bow.center().y()), s * 0.07, s * 0.07);
}

void DrawUserData(QPainter& p, const QRectF& r) {
    const qreal s = r.width();
    const QRectF page(r.left() + s * 0.18, r.top() + s * 0.08, s * 0.64, s * 0.84);
    const qreal fold = s * 0.2;
    QPainterPath path;
    path.moveTo(page.topLeft());
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.bottomRight());
    path.lineTo(page.bottomLeft());
    path.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), s / 16.0));
    p.setBrush(QColor(255, 250, 220));
    p.drawPath(path);
    p.setPen(QPen(QColor(60, 100, 170), s / 16.0));
    for (int line = 0; line < 3; ++line) {
        // The lines sit 0.36, 0.52 and 0.68 of the side below the page's top: 11.52, 16.64 and
        // 21.76 at size 32.
        const qreal y = page.top() + s * (0.36 + 0.16 * line);
        p.drawLine(QPointF(page.left() + s * 0.1, y), QPointF(page.right() - s * 0.1, y));
    }
}

void DrawTv(QPainter& p, const QRectF& r) {
    const qreal s = r.width();
    p.setPen(QPen(QColor(70, 70, 70), s / 16.0));
    p.drawLine(QPointF(r.left() + s * 0.3, r.top() + s * 0.06), QPointF(r.center().x(), r.top() + s * 0.28));
    p.drawLine(QPointF(r.right() - s * 0.3, r.top() + s * 0.06), QPointF(r.center().x(), r.top() + s * 0.28));
    const QRectF box(r.left() + s * 0.06, r.top() + s * 0.28, s * 0.88, s * 0.62);
    p.setBrush(QColor(60, 60, 60));
    p.drawRoundedRect(box, s * 0.1, s * 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 170, 230));
    p.drawRoundedRect(box.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1), s * 0.05, s * 0.05);
}

}  // namespace

QColor CGameIconProvider::BadgeColor(std::string_view gameId) {
    // FNV-1a over the id, then a hue with a fixed saturation and value so
    // that white letters stay readable.
    uint32_t hash = 2166136261u;
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // change the hash between platforms. The product wraps modulo 2^32. An empty id leaves the
    // start value, whose remainder by 360 is hue 61.
    for (const char c : gameId) hash = (hash ^ uint8_t(c)) * 16777619u;
    return QColor::fromHsv(int(hash % 360), 170, 165);
}

QString CGameIconProvider::BadgeText(std::string_view gameId) {
    QString text;
    // The ASCII ranges skip punctuation and the bytes of multi-byte characters: "a-b_c4" gives
    // "ABC". An id without letters or digits gives an empty text and so a blank badge.
    for (const char c : gameId) {
        if (text.size() == 3) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) text += QChar(c).toUpper();
    }
    return text;
}

QPixmap CGameIconProvider::GameIcon(std::string_view gameId, int size, qreal ratio) {
    const QString text = BadgeText(gameId);
    const QColor color = BadgeColor(gameId);
    // The prefix keeps a game id such as "tv" apart from the icon cached under that name.
    // Capturing by reference works because Cached runs the drawing before it returns or not at
    // all.
    return Cached(QStringLiteral("game:") + QString::fromUtf8(gameId.data(), qsizetype(gameId.size())),
                  QSize(size, size), ratio, [&](QPainter& p, const QRectF& r) {
                      const qreal s = r.width();
                      p.setPen(QPen(color.darker(140), s / 16.0));
                      p.setBrush(color);
                      // Inset by half the pen's width so the border stays inside the pixmap: pen
                      // 2, inset 1 at size 32.
                      p.drawRoundedRect(r.adjusted(s / 32.0, s / 32.0, -s / 32.0, -s / 32.0), s * 0.2, s * 0.2);
                      QFont font = p.font();
                      font.setBold(true);
                      // Three letters take the width, fewer may be taller.
                      font.setPixelSize(std::max(1, int(s * (text.size() >= 3 ? 0.36 : text.size() == 2 ? 0.46 : 0.6))));
                      // At size 16 the cut to whole pixels gives 5, 7 or 9 for three, two or fewer
                      // letters. setPixelSize needs a value above 0, hence the lower bound.
                      p.setFont(font);
                      p.setPen(Qt::white);
                      p.drawText(r, Qt::AlignCenter, text);
                  });
}

QPixmap CGameIconProvider::Icon(uintptr_t iconId, int size, qreal ratio) {
    const QSize square(size, size);
    switch (iconId) {
        case kIconKey:
            // The colour is not part of the cache key, so each key colour needs a name of its own;
            // a shared name would return whichever was drawn first.
            return Cached("key", square, ratio, [](QPainter& p, const QRectF& r) { DrawKey(p, r, QColor(230, 190, 40)); });
        case kIconGreenKey:
            return Cached("greenkey", square, ratio,
                          [](QPainter& p, const QRectF& r) { DrawKey(p, r, QColor(60, 180, 60)); });
        case kIconKeyGray:
            return Cached("graykey", square, ratio,
                          [](QPainter& p, const QRectF& r) { DrawKey(p, r, QColor(160, 160, 160)); });
        case kIconTv: return Cached("tv", square, ratio, DrawTv);
        case kIconUserData: return Cached("userdata", square, ratio, DrawUserData);
        default: return {};
    }
}

QPixmap CGameIconProvider::Flag(std::string_view code, QSize size, qreal ratio) {
    // The file name is the cache key, so codes with the same image share one picture. The image is
    // stretched to size without keeping its proportions.
    const std::string file = g_CountryTable.GetFlagFile(code);
    if (file.empty()) return {};
    // An image that does not load draws nothing, once.
    return Cached(QStringLiteral("flag:") + QString::fromStdString(file), size, ratio,
                  [&](QPainter& p, const QRectF& r) {
                      const QImage image(QString::fromStdString(file));
                      p.setRenderHint(QPainter::SmoothPixmapTransform);
                      if (!image.isNull()) p.drawImage(r, image);
                  });
}

CColorListView::PictureProvider CGameIconProvider::ListPictures() {
    return [](const CellImage& image, QSize size, qreal ratio) -> QPixmap {
        switch (image.kind) {
            // Icons are square and take the shorter side: 16 in a 20 by 16 cell. Flags get the
            // full size.
            case kCellImageIconId: return Icon(image.id, std::min(size.width(), size.height()), ratio);
            case kCellImageIcon:
                // The id is a pointer to zero-terminated text here, and a string_view must not be
                // built from a null one.
                if (image.id == 0) return {};
                return GameIcon(reinterpret_cast<const char*>(image.id), std::min(size.width(), size.height()), ratio);
            case kCellImageBitmapId:
                return Flag(CCountryTable::IndexToCode(int(image.id)), size, ratio);
            default: return {};
        }
    };
}
