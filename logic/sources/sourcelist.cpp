#include "sourcelist.h"

#include "controls/status.h"
#include "imagetypes.h"

#include <optional>
#include <string_view>

namespace sources {

using controls::Control;

void registerDropTarget(controls::Window& window) {
    window.registerDropTarget(Control::列表框1);
    window.switchOnDropTarget();
}

namespace {

// The lines the drop filter takes, in order.
std::vector<controls::Text> acceptedLines(const std::vector<controls::Text>& lines) {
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
    return accepted;
}

} // namespace

void dropFilter(controls::Window& window, const std::vector<controls::Text>& lines) {
    window.appendAll(Control::列表框1, acceptedLines(lines));
}

controls::Text refusedFilesStatus(std::size_t refused) {
    return refused == 0 ? controls::Text() : std::to_string(refused) + "个文件的类型不受支持";
}

void openedFilesFilter(controls::Window& window, const std::vector<controls::Text>& lines) {
    const std::vector<controls::Text> accepted = acceptedLines(lines);
    window.appendAll(Control::列表框1, accepted);
    if (const controls::Text status = refusedFilesStatus(lines.size() - accepted.size());
        !status.empty())
        controls::showStatus(window, status);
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
    // A failed entry's reason follows its path, for whoever cannot point at the entry to read
    // its tooltip; a shortened line still ends with the file name and the reason.
    controls::Text line = window.entry(Control::列表框1, position);
    if (const std::optional<controls::Text> reason = window.failure(Control::列表框1, position))
        line += "：" + *reason;
    controls::showStatus(window, line);
}

} // namespace sources
