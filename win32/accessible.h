// What assistive tools learn about a control: the system's own description of it, with the
// name a screen reader speaks (see accessibleName) and, for a list entry that failed, why as
// its description.
#pragma once

#include "controls/layout.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace win32 {

// What a screen reader calls a control that shows `shown`: the list and the edit boxes, whose
// text is their value, by the table's name; the status line, the window's only feedback, by
// its text; any other control by the table's name where that holds what it shows, else by
// what it shows (the Start button, which reads 停止转换 during a run, and the rows the table
// leaves unnamed), so that what is heard is what is read.
std::wstring accessibleName(const controls::ControlPlan& plan, std::wstring_view shown);

// True when a control's name follows its text: a change of text is a change of name, which
// assistive tools are told of.
bool nameFollowsText(const controls::ControlPlan& plan);

// The reason the entry `index` (from 0) of the list is marked with, or nothing.
using EntryDescription = std::function<std::optional<std::wstring>(HWND list, int index)>;

// The answer to WM_GETOBJECT for the client area of `hwnd`, the control of `plan`: the
// system's accessible object for it, named as accessibleName says from its text at the time
// it is asked; the status line has its text as its value too; entries of a list box are
// described by `describe`. 0 for another object than the client area, or when the system has
// none.
LRESULT answerAccessibleObject(HWND hwnd, WPARAM flags, LPARAM objectId,
                               const controls::ControlPlan& plan, EntryDescription describe);

} // namespace win32
