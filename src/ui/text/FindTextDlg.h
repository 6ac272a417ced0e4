#pragma once
// The find dialog of a text window: the text, whole word, match case and the
// direction. Opened, it starts from the window's last search (else from the
// stored settings) and a one-line selection gives the text; the window shows
// its selection meanwhile. "Find Next" selects the next match and closes;
// when nothing is found a box says so and the next try starts at the top.
// Closed either way, it leaves its settings as the window's last search
// (unless the text is empty) and in the stored settings.
#include <QDialog>
#include <cstdint>
#include <string>

#include "ui/text/TextBuffer.h"

class CCrystalTextWnd;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CFindTextDlg : public QDialog {
public:
    static constexpr int kDialogId = 8601;
    static constexpr int kWholeWordId = 8603;
    static constexpr int kMatchCaseId = 8604;
    static constexpr int kWhatId = 8605;
    static constexpr int kDirectionId = 8610;
    static constexpr int kUpId = 8611;
    static constexpr int kDownId = 8612;
    // The settings' section and values.
    static constexpr const char* kSection = "qvox\\CrystalEdit\\Find";

    explicit CFindTextDlg(CCrystalTextWnd* wnd);

    QLineEdit* WhatEdit() const { return what_; }
    QCheckBox* WholeWordBox() const { return wholeWord_; }
    QCheckBox* MatchCaseBox() const { return matchCase_; }
    QRadioButton* UpButton() const { return up_; }
    QPushButton* FindButton() const { return find_; }
    TextPos Start() const { return start_; }

    void done(int result) override;

private:
    std::string What() const;
    uint32_t Flags() const;
    void OnFindNext();

    CCrystalTextWnd* wnd_;
    QLineEdit* what_;
    QCheckBox* wholeWord_;
    QCheckBox* matchCase_;
    QRadioButton* up_;
    QRadioButton* down_;
    QPushButton* find_;
    TextPos start_;
    bool started_ = false;  // start_ set by a failed search
};
