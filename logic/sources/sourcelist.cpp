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

// Whether the drop filter takes `line`.
bool accepted(const controls::Text& line) {
    // No file name holds a NUL byte: the file system and the engine would end the path there
    // and act on another file than the one listed.
    if (line.empty() || line.find('\0') != controls::Text::npos)
        return false;
    // The piece after the last dot of the whole path, folders included: a dot in a folder name
    // can supply it, and then it holds a "/" and matches nothing.
    const std::size_t dot = line.rfind('.');
    const std::string_view piece = dot == controls::Text::npos
                                       ? std::string_view(line)
                                       : std::string_view(line).substr(dot + 1);
    return isDropExtension(piece);
}

// Appends the lines the filter takes, in order, and counts those it leaves out.
Refused filterIntoList(controls::Window& window, const std::vector<controls::Text>& lines,
                       const std::function<bool(const controls::Text&)>& isFolder) {
    std::vector<controls::Text> taken;
    Refused refused;
    for (const controls::Text& line : lines) {
        if (accepted(line))
            taken.push_back(line);
        else if (!line.empty() && isFolder && isFolder(line))
            ++refused.folders;
        else
            ++refused.files;
    }
    window.appendAll(Control::列表框1, taken);
    return refused;
}

} // namespace

void dropFilter(controls::Window& window, const std::vector<controls::Text>& lines,
                const std::function<bool(const controls::Text&)>& isFolder) {
    if (const controls::Text status = refusedStatus(filterIntoList(window, lines, isFolder));
        !status.empty())
        controls::showStatus(window, status);
}

controls::Text refusedStatus(Refused refused) {
    controls::Text status;
    if (refused.files > 0)
        status = std::to_string(refused.files) + "个文件的类型不受支持";
    if (refused.folders > 0)
        status += (status.empty() ? "" : "，") + std::to_string(refused.folders) +
                  "个文件夹未添加，请用“导入”添加文件夹中的图片";
    return status;
}

void openedFilesFilter(controls::Window& window, const std::vector<controls::Text>& lines,
                       const std::function<bool(const controls::Text&)>& isFolder) {
    dropFilter(window, lines, isFolder);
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
