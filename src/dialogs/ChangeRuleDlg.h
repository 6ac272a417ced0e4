#pragma once
// "Change rule": the key of a server rule, read-only, and its value to edit.
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

class CChangeRuleDlg : public QDialog {
    Q_OBJECT

public:
    explicit CChangeRuleDlg(QWidget* parent = nullptr);

    // Before exec: the rule as the server sent it.
    void SetRule(const std::string& key, const std::string& value);
    // After OK: the value typed (UTF-8).
    std::string Value() const;

    QLineEdit* KeyEdit() const { return key_; }
    QLineEdit* ValueEdit() const { return value_; }
    QPushButton* ChangeButton() const { return change_; }

private:
    QLineEdit* key_;
    QLineEdit* value_;
    QPushButton* change_ = nullptr;
};
