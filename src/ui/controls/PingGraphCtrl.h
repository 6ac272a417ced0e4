#pragma once
// The ping graph control: the strip of the current server's recent pings
// above the details view's ping line. It paints at its logical size and is
// scaled up without smoothing, so columns stay crisp at any pixel ratio. A
// right click (or the Menu key) offers "Copy", which puts its picture on the
// clipboard.
#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdint>

#include "ui/controls/PingGraph.h"

class QMenu;
class QPainter;

class CPingGraphCtrl : public QWidget {
    Q_OBJECT

public:
    // The string of the copy command.
    static constexpr int kCopyStringId = 61273;

    explicit CPingGraphCtrl(QWidget* parent = nullptr);

    void AddSample(int32_t ping, int64_t stamp);
    void Clear();
    const CPingSamples& Samples() const { return samples_; }

    // A right click at pos (this control's coordinates), also forwarded by an
    // owner for clicks it receives over the graph: shows the copy menu.
    void OnRightClick(QPoint pos);
    // The picture as it shows, at the control's pixel ratio.
    QImage Picture() const;
    void CopyPicture() const;

    QSize sizeHint() const override;

signals:
    // The copy menu is about to show (tests pick it from here).
    void menuShown(QMenu* menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The strip at logical size, kept between paints.
    const QImage& Strip() const;

    CPingSamples samples_;
    mutable QImage strip_;
};

// Draws a strip into rect of painter's device on background, for lists that
// show one per row.
void PaintPingGraph(QPainter& painter, const QRect& rect, const QColor& background, const int32_t* samples,
                    int count, int64_t total);
