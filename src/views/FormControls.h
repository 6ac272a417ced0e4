#pragma once
// Helpers of the views' forms: a control made with its id (and the template
// text the translator replaces), and the program's UTF-8 text as a QString.
#include <QString>
#include <QWidget>
#include <string>

#include "ui/ControlIds.h"

template <typename Widget>
Widget* MakeControl(QWidget* parent, int id, const char* templateText = nullptr) {
    auto* widget = new Widget(parent);
    if (templateText)
        SetControlId(widget, id, QString::fromUtf8(templateText));
    else
        SetControlId(widget, id);
    return widget;
}

inline QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
