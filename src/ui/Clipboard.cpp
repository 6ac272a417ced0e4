/*
 * Passes text, converted to UTF-8, to Qt's clipboard.
 */
#include "ui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "foundation/text/TextConvert.h"

bool QtClipboard::SetText(std::string_view text) {
    // Only a GUI application has a clipboard.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QGuiApplication::clipboard()->setText(QString::fromStdString(DisplayTextToUtf8(text)));
    return true;
}

bool CopyToClipboard(const char* text, size_t length) {
    // A null text becomes an empty string whatever length says, since a view must not pair null
    // with a count.
    return QtClipboard().SetText(std::string_view(text ? text : "", text ? length : 0));
}
