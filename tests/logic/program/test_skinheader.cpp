// The skin file's header, one rule for every program: what is a skin and what is not.
#include "program/skinheader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using controls::Colour;

// One table row: a text given to parseSkinHeader and the background it must yield, or no value
// when the text must not count as a skin.
struct Case {
    const char* what;
    std::string text;
    // Expected colours always carry alpha 255, since only the six-digit #rrggbb spelling is
    // accepted.
    std::optional<Colour> background; // nothing: not a skin
};

const std::string rule = "QLabel { color: @ink; }\n";

TEST(SkinHeader, WhatIsASkin) {
    const Case cases[] = {
        {"plain", "/* vellotan skin\n background: #123456\n ink: #ABCdef\n*/\n" + rule,
         Colour{0x12, 0x34, 0x56, 255}},
        {"white space and CR LF before and inside",
         "\r\n  /*  vellotan skin \r\n\r\n\tbackground :  #00ff80 \r\n*/",
         Colour{0x00, 0xff, 0x80, 255}},
        {"closed on the last colour's line", "/* vellotan skin\n background: #010203 */",
         Colour{1, 2, 3, 255}},
        // One spelling of a colour on every system: the ones some toolkits also read are not
        // colours here.
        {"three digits", "/* vellotan skin\n background: #fff\n*/", std::nullopt},
        {"colour name", "/* vellotan skin\n background: white\n*/", std::nullopt},
        {"with alpha", "/* vellotan skin\n background: #ff123456\n*/", std::nullopt},
        {"not hexadecimal", "/* vellotan skin\n background: #12345z\n*/", std::nullopt},
        {"no background", "/* vellotan skin\n ink: #abcdef\n*/", std::nullopt},
        {"a name twice", "/* vellotan skin\n background: #000000\n background: #ffffff\n*/",
         std::nullopt},
        {"upper-case name", "/* vellotan skin\n Background: #000000\n*/", std::nullopt},
        {"line without colon", "/* vellotan skin\n background #000000\n*/", std::nullopt},
        {"other title", "/* some skin\n background: #000000\n*/", std::nullopt},
        {"title and colours on one line", "/* vellotan skin background: #000000 */", std::nullopt},
        {"header not first", "QLabel {}\n/* vellotan skin\n background: #000000\n*/", std::nullopt},
        {"never closed", "/* vellotan skin\n background: #000000\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<app::SkinHeader> header = app::parseSkinHeader(c.text);
        // Presence is asserted first so that *c.background below is read only when both sides hold
        // a value.
        ASSERT_EQ(header.has_value(), c.background.has_value());
        if (header) {
            EXPECT_EQ(header->background, *c.background);
        }
    }
}

// Checks that header colours keep their written order, can be looked up by name, and that end
// marks where the sheet proper starts.
TEST(SkinHeader, ColoursByNameAndWhereTheSheetBegins) {
    const std::string head = "/* vellotan skin\n background: #102030\n ink: #abcdef\n*/";
    const std::string text = head + "\n" + rule;
    const std::optional<app::SkinHeader> header = app::parseSkinHeader(text);
    ASSERT_TRUE(header);
    // Two names, background and ink, give exactly two entries; colours[0] is the first one
    // written.
    ASSERT_EQ(header->colours.size(), 2u);
    EXPECT_EQ(header->colours[0].first, "background");
    EXPECT_EQ(header->colour("ink"), (Colour{0xab, 0xcd, 0xef, 255}));
    // A name absent from the header gives an empty result rather than a default colour.
    EXPECT_FALSE(header->colour("paper"));
    EXPECT_EQ(header->end, head.size());
    EXPECT_EQ(text.substr(header->end), "\n" + rule);
}

} // namespace
