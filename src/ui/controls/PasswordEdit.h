#pragma once
// A password field: Qt's line edit in password echo mode, which keeps the
// clear text itself and never shows it (nor copies it out). Texts are UTF-8.
#include <QLineEdit>
#include <string>
#include <string_view>

class CPasswordEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CPasswordEdit(QWidget* parent = nullptr) : QLineEdit(parent) { setEchoMode(QLineEdit::Password); }

    std::string Password() const { return text().toStdString(); }
    void SetPassword(std::string_view password) {
        setText(QString::fromUtf8(password.data(), qsizetype(password.size())));
    }
};
