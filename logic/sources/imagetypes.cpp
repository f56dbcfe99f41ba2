/*
 * Holds the table of the ten image types the program knows, with each type's caption, checkbox,
 * target radio, drop extensions, import patterns, output extension and engine operation, plus
 * lookups over it. Code refers to a type by its index into this table. targetRadioOrder and
 * importScanOrder fix the order in which radios are tested and folders are scanned, apart from the
 * table's own order.
 */
#include "imagetypes.h"

#include <algorithm>
#include <stdexcept>

namespace sources {

using controls::Control;
using Op = EngineOperation;

const std::array<ImageType, 10> imageTypes{{
    {"JPEG",
     Control::选择框2,
     Control::单选框10,
     {"JPEG", "jpeg", "JPG", "jpg"},
     {"/*.jpg", "/*.jpeg"},
     ".jpg",
     Op::convertToJpeg},
    {"TIFF",
     Control::选择框11,
     Control::单选框9,
     {"TIFF", "tiff", "TIF", "tif"},
     {"/*.tiff", "/*.tif"},
     ".tif",
     Op::convertToTiff},
    {"PICS",
     Control::选择框10,
     Control::单选框8,
     {"PICS", "pics", "PIC", "pic"},
     {"/*.pics", "/*.pic"},
     ".pic",
     Op::convertToPic},
    {"BMP",
     Control::选择框9,
     Control::单选框7,
     {"BMP", "bmp"},
     {"/*.bmp"},
     ".bmp",
     Op::convertToBmp},
    {"PNG",
     Control::选择框8,
     Control::单选框6,
     {"PNG", "png"},
     {"/*.png"},
     ".png",
     Op::convertToPng},
    {"SGI",
     Control::选择框7,
     Control::单选框1,
     {"SGI", "sgi"},
     {"/*.sgi"},
     ".sgi",
     Op::convertToSgi},
    {"PCX",
     Control::选择框4,
     Control::单选框2,
     {"PCX", "pcx"},
     {"/*.pcx"},
     ".pcx",
     Op::convertToPcx},
    {"PGM",
     Control::选择框6,
     Control::单选框4,
     {"PGM", "pgm"},
     {"/*.pgm"},
     ".pgm",
     Op::convertToPgm},
    {"PBM",
     Control::选择框3,
     Control::单选框3,
     {"PBM", "pbm"},
     {"/*.pbm"},
     ".pbm",
     Op::convertToPbm},
    {"PPM",
     Control::选择框5,
     Control::单选框5,
     {"PPM", "ppm"},
     {"/*.ppm"},
     ".ppm",
     Op::convertToPpm},
}};

namespace {
// These indices must match the table's row order above; reordering the rows without changing them
// would pick the wrong types.
constexpr int JPEG = 0, TIFF = 1, PICS = 2, BMP = 3, PNG = 4, SGI = 5, PCX = 6, PGM = 7, PBM = 8,
              PPM = 9;
}

// JPEG is absent: it is the fallback when none of these radios is ticked, so its own radio is
// never tested.
const std::array<int, 9> targetRadioOrder{SGI, PCX, PBM, PGM, PPM, PNG, BMP, PICS, TIFF};
// Every type appears exactly once, with JPEG first.
const std::array<int, 10> importScanOrder{JPEG, PBM, PCX, PPM, PGM, SGI, PNG, BMP, PICS, TIFF};

bool isDropExtension(std::string_view piece) {
    return std::any_of(imageTypes.begin(), imageTypes.end(), [piece](const ImageType& type) {
        return std::any_of(type.dropExtensions.begin(), type.dropExtensions.end(),
                           [piece](std::string_view ext) { return !ext.empty() && ext == piece; });
    });
}

const ImageType& targetType(const controls::Window& window) {
    // If more than one radio is ticked, the first one in this order wins.
    for (int index : targetRadioOrder) {
        if (window.isTicked(imageTypes[index].convertRadio))
            return imageTypes[index];
    }
    return imageTypes[JPEG];
}

const ImageType& imageType(std::string_view caption) {
    for (const ImageType& type : imageTypes) {
        if (type.caption == caption)
            return type;
    }
    // A caption that is not in the table throws out_of_range, so callers must pass one of the
    // table's captions.
    throw std::out_of_range("unknown image type");
}

} // namespace sources
