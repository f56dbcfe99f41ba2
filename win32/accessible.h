// What assistive tools learn about a control: the system's own description of it, with the
// name from the window's table and, for a list entry that failed, why as its description.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace win32 {

// The reason the entry `index` (from 0) of the list is marked with, or nothing.
using EntryDescription = std::function<std::optional<std::wstring>(HWND list, int index)>;

// The answer to WM_GETOBJECT for the client area of `hwnd`: the system's accessible object
// for it, named `name`; entries of a list box described by `describe`. 0 for another object
// than the client area, or when the system has none.
LRESULT answerAccessibleObject(HWND hwnd, WPARAM flags, LPARAM objectId, std::wstring name,
                               EntryDescription describe);

} // namespace win32
