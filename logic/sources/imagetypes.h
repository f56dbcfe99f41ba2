// The ten image types the program knows, as constant data. Every place that names a type, an
// accepted extension, a search pattern, an output extension or an engine operation takes it
// from here.
#pragma once

#include "controls/window.h"
#include "platform/imageengine.h"

#include <array>
#include <string_view>

namespace sources {

using EngineOperation = platform::EngineOperation;

struct ImageType {
    std::string_view caption;
    controls::Control importBox;                    // its check box on the import panel
    controls::Control convertRadio;                 // its convert-to radio button
    std::array<std::string_view, 4> dropExtensions; // two or four; unused slots empty
    std::array<std::string_view, 2> importPatterns; // one or two, in search order; "/*.ext"
    std::string_view outputExtension;
    EngineOperation engineOperation;
};

// In the order of the import check boxes on the panel.
extern const std::array<ImageType, 10> imageTypes;

// The convert-to radio buttons tested to find the target type (JPEG's is never tested: it is
// the type left when none of these is on), as indexes into imageTypes.
extern const std::array<int, 9> targetRadioOrder;
// The order in which a folder import scans for the ticked types, as indexes into imageTypes.
extern const std::array<int, 10> importScanOrder;

// True when `piece` equals one of the 26 accepted drop extensions, exactly and case-sensitively.
bool isDropExtension(std::string_view piece);

// The target type chosen by the convert-to radio buttons: the first of targetRadioOrder that
// is selected; JPEG's button is never read, JPEG is the type left when none of these is on.
const ImageType& targetType(const controls::Window& window);

const ImageType& imageType(std::string_view caption);

} // namespace sources
