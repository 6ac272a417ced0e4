#pragma once
// Hands a bitmap read without Qt to the widgets that show it.
#include <QImage>

class CDibImage;

// The image as a top-down RGB32 QImage; a null QImage when it is empty.
QImage DibToQImage(const CDibImage& image);
