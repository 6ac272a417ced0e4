#pragma once
// Texts we did not write (server, player, map, list and file names,
// addresses) must never be read as markup: Qt's labels, boxes and tool tips
// render text that looks like HTML as rich text.
#include <QString>
#include <string_view>

class QLabel;
class QMessageBox;

// Bytes as received from a server, for display: UTF-8 when valid, else
// Windows-1252.
QString ServerText(std::string_view bytes);
// The same text as drawn: in a directional island of its own (IsolatedText),
// so its direction controls reorder nothing beside it.
QString PeerText(std::string_view bytes);

// Shows text literally on a label or in a box.
void SetPlainText(QLabel* label, const QString& text);
void SetPlainText(QMessageBox* box, const QString& text);
// A tool tip that shows text literally, line breaks kept.
QString PlainToolTip(const QString& text);
