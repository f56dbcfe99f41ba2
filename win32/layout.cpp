/*
 * Fills the two tables that the header declares. The first lists every control of the main window
 * with its kind, parent name, rectangle, caption and start flags. The second gives the order in
 * which controls take the skin's colour. Rows are grouped by parent, and each parent comes before
 * any row that names it, so the windows can be made in one pass from the top. Flags combine by
 * bitwise or: hand | songFont19 is 8 | 32, that is 40.
 */
#include "layout.h"

namespace win32 {

// A rectangle is measured from its parent's client area, not from the main window. 单选框11 at left
// 15, top 226 sits inside 分组框1, which itself starts at 1, 2. Scaled for 144 dots per inch with
// rounding, the list's width of 389 becomes 584 screen pixels.
const std::array<ControlLayout, 44> layout{{
    // Direct children of the main window.
    {L"分组框1", Kind::group, L"", 1, 2, 393, 430, L"源文件 (支持批量拖放)", none},
    {L"分组框2", Kind::group, L"", 1, 2, 311, 166, L"导入文件", hidden},
    {L"按钮2", Kind::button, L"", 395, 13, 35, 19, L"导入", hand},
    {L"按钮1", Kind::button, L"", 395, 39, 35, 19, L"移除", hand},
    {L"按钮5", Kind::button, L"", 395, 65, 35, 19, L"清空", hand},
    {L"按钮3", Kind::button, L"", 329, 248, 40, 30, L"浏览", hand},
    {L"按钮4", Kind::startButton, L"", 257, 309, 112, 52, startCaption, hand | songFont19},
    {L"标签3", Kind::label, L"", 408, 111, 24, 232, creditText, vertical},
    {L"拖放对象1", Kind::dropTarget, L"", 0, 0, 0, 0, L"", hidden},

    // Inside the main group.
    {L"列表框1", Kind::list, L"分组框1", 2, 12, 389, 208, L"", none},
    {L"单选框11", Kind::radio, L"分组框1", 15, 226, 120, 16, L"指定位置存放", checked},
    {L"单选框12", Kind::radio, L"分组框1", 121, 226, 89, 16, L"源位置存放", none},
    {L"编辑框1", Kind::edit, L"分组框1", 8, 245, 360, 32, L"", readOnly},
    {L"选择框1", Kind::check, L"分组框1", 12, 281, 96, 16, L"删除源文件", none},
    {L"分组框3", Kind::group, L"分组框1", 3, 299, 240, 62, L"转换为", none},
    {L"标签4", Kind::label, L"分组框1", 5, 365, 378, 65, L"若您有什么建议或发现了BUG,请一定告知我!",
     status},

    // The convert-to buttons.
    {L"单选框10", Kind::radio, L"分组框3", 3, 14, 44, 16, L"JPEG", none},
    {L"单选框9", Kind::radio, L"分组框3", 49, 14, 44, 16, L"TIFF", none},
    {L"单选框8", Kind::radio, L"分组框3", 99, 14, 44, 16, L"PICS", none},
    {L"单选框7", Kind::radio, L"分组框3", 147, 16, 44, 16, L"BMP", checked},
    {L"单选框6", Kind::radio, L"分组框3", 193, 16, 44, 16, L"PNG", none},
    {L"单选框1", Kind::radio, L"分组框3", 3, 34, 44, 14, L"SGI", none},
    {L"单选框2", Kind::radio, L"分组框3", 49, 33, 44, 16, L"PCX", none},
    {L"单选框4", Kind::radio, L"分组框3", 99, 34, 44, 16, L"PGM", none},
    {L"单选框3", Kind::radio, L"分组框3", 147, 34, 44, 16, L"PBM", none},
    {L"单选框5", Kind::radio, L"分组框3", 193, 33, 44, 16, L"PPM", none},

    // The import panel.
    {L"编辑框2", Kind::edit, L"分组框2", 6, 18, 297, 24, L"", none},
    {L"分组框4", Kind::group, L"分组框2", 6, 45, 297, 62, L"要导入的文件类型", none},
    {L"选择框12", Kind::check, L"分组框2", 186, 112, 117, 24, L"包含所有子文件夹", checked},
    {L"标签5", Kind::link, L"分组框2", 30, 118, 60, 38, L"导入", hand | songFont20},
    {L"标签6", Kind::link, L"分组框2", 101, 118, 60, 38, L"取消", hand | songFont20},
    {L"列表框2", Kind::list, L"分组框2", 112, 375, 391, 136, L"", hidden},

    // The import type boxes and the two small links.
    {L"选择框2", Kind::check, L"分组框4", 3, 19, 44, 16, L"JPEG", none},
    {L"选择框11", Kind::check, L"分组框4", 52, 19, 44, 16, L"TIFF", none},
    {L"选择框10", Kind::check, L"分组框4", 101, 19, 44, 16, L"PICS", none},
    {L"选择框9", Kind::check, L"分组框4", 150, 19, 44, 16, L"BMP", none},
    {L"选择框8", Kind::check, L"分组框4", 199, 19, 44, 16, L"PNG", none},
    {L"选择框7", Kind::check, L"分组框4", 248, 19, 44, 16, L"SGI", none},
    {L"选择框4", Kind::check, L"分组框4", 3, 40, 44, 16, L"PCX", none},
    {L"选择框6", Kind::check, L"分组框4", 52, 40, 44, 16, L"PGM", none},
    {L"选择框3", Kind::check, L"分组框4", 101, 40, 44, 16, L"PBM", none},
    {L"选择框5", Kind::check, L"分组框4", 150, 40, 44, 16, L"PPM", none},
    {L"标签1", Kind::link, L"分组框4", 209, 39, 30, 18, L"全选", hand},
    {L"标签2", Kind::link, L"分组框4", 248, 39, 30, 18, L"反选", hand},
}};

// The 44 layout rows less seven give these 37: the five push buttons 按钮1 to 按钮5, the drop target
// and 列表框2 take no skin colour. Each name here must match a layout name exactly.
const std::array<std::wstring_view, 37> skinTargets{
    L"标签3",    L"单选框1", L"单选框2",  L"单选框3",  L"单选框4",  L"单选框5", L"单选框6",
    L"单选框7",  L"单选框8", L"单选框9",  L"单选框10", L"分组框3",  L"标签4",   L"单选框11",
    L"单选框12", L"分组框1", L"分组框2",  L"分组框4",  L"列表框1",  L"编辑框1", L"选择框1",
    L"编辑框2",  L"选择框2", L"选择框3",  L"选择框4",  L"选择框5",  L"选择框6", L"选择框7",
    L"选择框8",  L"选择框9", L"选择框10", L"选择框11", L"选择框12", L"标签1",   L"标签2",
    L"标签5",    L"标签6"};

} // namespace win32
