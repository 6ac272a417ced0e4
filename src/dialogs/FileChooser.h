#pragma once
// Choosing a file to read through a port, so that tests never open a file
// dialog. The Qt chooser uses Qt's own dialog (never the desktop's), which
// behaves alike everywhere.
#include <optional>
#include <string>
#include <vector>

#include "program/AppCommands.h"

class QWidget;

class IOpenFileChooser {
public:
    struct Request {
        std::vector<core::FileFilter> filters;
        std::string startFolder;  // empty: where the dialog was last
        bool mustExist = true;    // false: a new name may be typed
        bool save = false;        // a file to write: asks before replacing one
        std::string defaultSuffix = {};  // added to a typed name without one ("db5")
    };
    virtual ~IOpenFileChooser() = default;
    // The chosen path; none when cancelled.
    virtual std::optional<std::string> ChooseOpenFile(const Request& request) = 0;
};

class CQtOpenFileChooser final : public IOpenFileChooser {
public:
    explicit CQtOpenFileChooser(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> ChooseOpenFile(const Request& request) override;

private:
    QWidget* parent_;
};

// Through chooser, or Qt's dialog over parent when chooser is null.
std::optional<std::string> ChooseOpenFile(IOpenFileChooser* chooser, QWidget* parent,
                                          const IOpenFileChooser::Request& request);
