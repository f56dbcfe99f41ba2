// The skin engine. A skin file is a Qt style sheet in UTF-8 that opens with a header comment
// naming its colours (read by the logic's parseSkinHeader, as the Windows program reads it):
//
//     /* vellotan skin
//        background: #f3f5f8
//        accent: #2f6db3
//     */
//     QPushButton { border-color: @accent; }
//
// "@name" in the sheet stands for the colour of that name. "background" must be given: it is
// the colour the program paints its window and controls with under this skin.
#pragma once

#include "platform/skinengine.h"

#include <QColor>
#include <QString>

#include <optional>

namespace app {

class StyleSheetSkinEngine : public platform::SkinEngine {
public:
    // Reads the whole file and applies its style sheet to the application. Keeps nothing that
    // refers to the file. A file that cannot be read or is not a skin changes nothing and
    // gives false.
    bool loadSkin(const std::string& path) override;
    // The loaded skin's background colour; before a skin is loaded, the application's plain
    // window colour.
    controls::Colour skinBackgroundColour() const override;
    QColor background() const;

    struct Skin {
        QColor background;
        QString styleSheet; // with every "@name" replaced by its colour
    };
    // The skin in `text`, or nothing when the text is not a well-formed skin.
    static std::optional<Skin> parse(const QByteArray& text);

private:
    QColor background_;
};

} // namespace app
