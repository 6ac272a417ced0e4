#pragma once
// Two small dialogs of the server list commands: the file and display name
// of a new list, and many servers typed or pasted one a line.
#include <QDialog>
#include <string>
#include <string_view>
#include <vector>

#include "model/ServerEntry.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

class CNewServerListDlg : public QDialog {
    Q_OBJECT

public:
    enum : int { kDialogId = 152 };
    // extension: shown beside the file name (".sl28").
    explicit CNewServerListDlg(std::string_view extension, QWidget* parent = nullptr);

    // After OK: the texts typed, unchecked (the caller refuses a file that exists).
    std::string FileName() const;
    std::string DisplayName() const;

    QLineEdit* FileNameEdit() const { return fileName_; }
    QLabel* Extension() const { return extension_; }
    QLineEdit* NameEdit() const { return name_; }

private:
    QLineEdit* fileName_;
    QLabel* extension_;
    QLineEdit* name_;
};

class CMultiServerInsertDlg : public QDialog {
    Q_OBJECT

public:
    enum : int { kDialogId = 1316 };
    explicit CMultiServerInsertDlg(QWidget* parent = nullptr);

    // The lines of text that are server addresses or links, in order. Host
    // names stay unresolved for the lists' resolver; a line without a port
    // takes the address bar's default.
    static std::vector<CServerURL> ParseLines(std::string_view text);

    // The servers of the text as it is now.
    const std::vector<CServerURL>& Servers() const { return servers_; }
    QPlainTextEdit* Edit() const { return edit_; }

private:
    QPlainTextEdit* edit_;
    std::vector<CServerURL> servers_;
};
