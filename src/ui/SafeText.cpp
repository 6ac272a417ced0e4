#include "ui/SafeText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

#include "foundation/text/TextConvert.h"

QString ServerText(std::string_view bytes) { return QString::fromStdString(DisplayTextToUtf8(bytes)); }

QString PeerText(std::string_view bytes) { return QString::fromStdString(IsolatedText(DisplayTextToUtf8(bytes))); }

void SetPlainText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void SetPlainText(QMessageBox* box, const QString& text) {
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
}

QString PlainToolTip(const QString& text) {
    // Tool tips have no text format of their own: text that Qt would take for
    // markup is escaped into rich text, which shows it as it stands.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

