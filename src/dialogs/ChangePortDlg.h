#pragma once
// Two small modal dialogs that edit one value for their caller: port ranges
// as text, with the program's reading of the text shown as it is typed, and
// one text value with a caption, an explanation and a label.
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;

class CChangePortDlg : public QDialog {
    Q_OBJECT

public:
    explicit CChangePortDlg(QWidget* parent = nullptr);

    // Before exec: the ranges shown; after OK: the ranges of the last edit.
    void SetRanges(const std::vector<uint32_t>& ranges);
    const std::vector<uint32_t>& Ranges() const { return ranges_; }

    QLineEdit* Edit() const { return edit_; }
    QLabel* Echo() const { return echo_; }

private:
    void OnTextChanged();

    QLineEdit* edit_;
    QLabel* echo_;
    std::vector<uint32_t> ranges_;
};

class CChangeValueDlg : public QDialog {
    Q_OBJECT

public:
    explicit CChangeValueDlg(QWidget* parent = nullptr);

    // Before exec. The label is "Value:" unless set.
    void SetTexts(const std::string& caption, const std::string& information, const std::string& label,
                  const std::string& value);
    // After OK: the text typed.
    std::string Value() const;

    QLineEdit* Edit() const { return edit_; }
    QLabel* Information() const { return information_; }
    QLabel* Label() const { return label_; }

private:
    QLabel* information_;
    QLabel* label_;
    QLineEdit* edit_;
};
