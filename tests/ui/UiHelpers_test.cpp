/*
 * Checks the clipboard copy, which replaces the old text and decodes bytes, and the swapping of
 * one colour in a picture.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "ui/controls/BitmapColor.h"
#include "ui/Clipboard.h"

TEST(UiHelpers, CopyToClipboardReplacesTheText) {
    QGuiApplication::clipboard()->setText(QStringLiteral("old"));
    const std::string text = "10.0.0.1:27015\r\ncaf\xE9";  // not UTF-8: read as Windows-1252
    ASSERT_TRUE(CopyToClipboard(text.data(), text.size()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("10.0.0.1:27015\r\ncaf\u00E9"));
    // The given length decides, not the closing zero: two bytes of "abc" give "ab".
    ASSERT_TRUE(CopyToClipboard("abc", 2));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ab"));
}

TEST(UiHelpers, ReplaceBitmapColorKeepsOtherPixels) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));  // the magenta of tool-bar pictures
    image.setPixel(3, 4, qRgb(1, 2, 3));
    // The result is the number of rows, 16, not the 255 pixels changed.
    EXPECT_EQ(ReplaceBitmapColor(image, 16, 16, 0xFF00FF, 0xC0C0C0), 16);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(image.pixel(15, 15), qRgb(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(image.pixel(3, 4), qRgb(1, 2, 3));

    // Blue is the lowest byte; only the given area changes; other formats are converted.
    QImage small(4, 4, QImage::Format_RGB888);
    small.fill(QColor(0, 0, 255));
    // The height 100 is cut to the picture's 4 rows, hence the result 4. Only columns 0 and 1
    // change.
    EXPECT_EQ(ReplaceBitmapColor(small, 2, 100, 0x0000FF, 0x00FF00), 4);
    EXPECT_EQ(small.pixel(1, 3), qRgb(0, 255, 0));
    EXPECT_EQ(small.pixel(2, 0), qRgb(0, 0, 255));
}
