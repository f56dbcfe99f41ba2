// The window's plan against the layout oracle (tests/support/window_layout.tsv), and the
// window in memory built from it: every control's kind, parent and rectangle, its caption and
// start state, the sizes the window takes, and the skin's painting order.
#include "controls/layout.h"
#include "tests/support/memorywindow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using controls::Control;
using controls::Kind;

struct OracleRow {
    std::string name, kind, parent;
    int left = 0, top = 0, width = 0, height = 0;
    bool ticked = false, visible = true;
    std::string caption; // "-": not compared
};

std::vector<OracleRow> readOracle() {
    std::ifstream in(VELLOTAN_LAYOUT_ORACLE);
    std::vector<OracleRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        if (fields.size() == 9)
            fields.emplace_back(); // an empty caption
        if (fields.size() != 10)
            throw std::runtime_error("malformed oracle line: " + line);
        rows.push_back({fields[0], fields[1], fields[2], std::stoi(fields[3]), std::stoi(fields[4]),
                        std::stoi(fields[5]), std::stoi(fields[6]), fields[7] == "1",
                        fields[8] == "1", fields[9]});
    }
    return rows;
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::window:
        return "window";
    case Kind::group:
        return "group";
    case Kind::button:
    case Kind::startButton:
        return "button";
    case Kind::label:
        return "label";
    case Kind::link:
        return "link";
    case Kind::check:
        return "check";
    case Kind::radio:
        return "radio";
    case Kind::edit:
        return "edit";
    case Kind::list:
        return "list";
    case Kind::dropTarget:
        return "dropTarget";
    }
    return "";
}

// Shown at start: neither the control nor a group around it starts hidden.
template <class Hidden> bool shownAtStart(Control control, Hidden hidden) {
    for (Control c = control;; c = controls::planOf(c).parent) {
        if (hidden(c))
            return false;
        if (c == Control::主窗口)
            return true;
    }
}

const controls::ControlPlan* byName(const std::string& name) {
    for (const controls::ControlPlan& row : controls::windowPlan)
        if (row.name == name)
            return &row;
    return nullptr;
}

TEST(WindowPlan, matchesTheLayoutOracleRowForRow) {
    const std::vector<OracleRow> oracle = readOracle();
    // Every control with a body is in the oracle; the drop target has none.
    ASSERT_EQ(oracle.size(), std::size_t(controls::controlCount - 1));
    for (const OracleRow& expected : oracle) {
        SCOPED_TRACE(expected.name);
        const controls::ControlPlan* row = byName(expected.name);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(controls::nameOf(row->control), expected.name.c_str());
        EXPECT_EQ(kindName(row->kind), expected.kind);
        if (row->kind != Kind::window) {
            EXPECT_EQ(controls::nameOf(row->parent), expected.parent);
        }
        EXPECT_EQ(row->place.left, expected.left);
        EXPECT_EQ(row->place.top, expected.top);
        EXPECT_EQ(row->place.width, expected.width);
        EXPECT_EQ(row->place.height, expected.height);
        EXPECT_EQ(bool(row->flags & controls::ticked), expected.ticked);
        EXPECT_EQ(
            shownAtStart(row->control,
                         [](Control c) { return controls::planOf(c).flags & controls::hidden; }),
            expected.visible);
        if (expected.caption != "-") {
            EXPECT_EQ(row->caption, expected.caption);
        }
    }
    EXPECT_EQ(controls::designedWidth, 439);
    EXPECT_EQ(controls::designedHeight, 427);
}

// Assistive tools announce each control by the name of the table or, where the table leaves it
// empty, by the caption the control shows at the moment. A control without a caption would be
// announced by the enclosing group's title, so every control with a body is announced by
// something of its own, and no two controls share it at the start.
TEST(WindowPlan, everyControlHasItsOwnAccessibleName) {
    std::map<std::string_view, std::string_view> owners;
    for (const controls::ControlPlan& row : controls::windowPlan) {
        if (row.kind == Kind::dropTarget)
            continue;
        SCOPED_TRACE(std::string(row.name));
        const std::string_view announced =
            row.accessibleName.empty() ? row.caption : row.accessibleName;
        EXPECT_FALSE(announced.empty());
        const auto [owner, fresh] = owners.emplace(announced, row.name);
        EXPECT_TRUE(fresh) << "shared with " << owner->second;
    }
}

TEST(WindowPlan, memoryWindowStartsAsTheOracleSays) {
    testing_support::MemoryWindow window;
    EXPECT_EQ(window.windowSize(), std::make_pair(439, 427));
    for (const OracleRow& expected : readOracle()) {
        SCOPED_TRACE(expected.name);
        const Control control = byName(expected.name)->control;
        if (expected.kind != "window") {
            EXPECT_EQ(shownAtStart(control, [&window](Control c) { return !window.isVisible(c); }),
                      expected.visible);
            EXPECT_EQ(window.isTicked(control), expected.ticked);
        }
        if (expected.caption != "-") {
            EXPECT_EQ(window.text(control), expected.caption);
        }
    }
    EXPECT_FALSE(window.isVisible(Control::拖放对象1));
}

// The window first, then the 37 controls in the order the skin paints them; the five
// buttons, the work queue and the drop target keep their own colours.
TEST(WindowPlan, skinTargetsInPaintingOrder) {
    const std::vector<std::string> expected{
        "主窗口",   "标签3",    "单选框1", "单选框2",  "单选框3", "单选框4", "单选框5",  "单选框6",
        "单选框7",  "单选框8",  "单选框9", "单选框10", "分组框3", "标签4",   "单选框11", "单选框12",
        "分组框1",  "分组框2",  "分组框4", "列表框1",  "编辑框1", "选择框1", "编辑框2",  "选择框2",
        "选择框3",  "选择框4",  "选择框5", "选择框6",  "选择框7", "选择框8", "选择框9",  "选择框10",
        "选择框11", "选择框12", "标签1",   "标签2",    "标签5",   "标签6"};
    std::vector<std::string> painted;
    for (const controls::ControlPlan* target : controls::skinTargets())
        painted.emplace_back(target->name);
    EXPECT_EQ(painted, expected);
}

} // namespace
