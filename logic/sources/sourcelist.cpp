#include "sourcelist.h"

#include "controls/status.h"
#include "imagetypes.h"

#include <string_view>

namespace sources {

using controls::Control;

void registerDropTarget(controls::Window& window) {
    window.registerDropTarget(Control::列表框1);
    window.switchOnDropTarget();
}

void dropFilter(controls::Window& window, const std::vector<controls::Text>& lines) {
    std::vector<controls::Text> accepted;
    for (const controls::Text& line : lines) {
        // No file name holds a NUL byte: the file system and the engine would end the path
        // there and act on another file than the one listed.
        if (line.empty() || line.find('\0') != controls::Text::npos)
            continue;
        // The piece after the last dot of the whole path, folders included: a dot in a folder
        // name can supply it, and then it holds a "/" and matches nothing.
        const std::size_t dot = line.rfind('.');
        const std::string_view piece = dot == controls::Text::npos
                                           ? std::string_view(line)
                                           : std::string_view(line).substr(dot + 1);
        if (isDropExtension(piece))
            accepted.push_back(line);
    }
    window.appendAll(Control::列表框1, accepted);
}

void removeSelectedSource(controls::Window& window) {
    const int position = window.selection(Control::列表框1);
    if (position < 0) {
        controls::showStatus(window, "未选择待删除项！");
        return;
    }
    window.removeAt(Control::列表框1, position);
}

void clearSources(controls::Window& window) {
    window.removeAll(Control::列表框1);
}

void showSelectedSource(controls::Window& window) {
    const int position = window.selection(Control::列表框1);
    controls::showStatus(window, window.entry(Control::列表框1, position));
}

} // namespace sources
