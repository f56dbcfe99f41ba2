// Colour management on lcms2: CMYK sources through their profile, and pictures with a profile
// other than sRGB brought into sRGB for the types that cannot carry a profile.
#pragma once

#include "image.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

// Profiles beyond these bounds are treated as absent: the pixels are taken as if the file had
// no profile, and the profile is not carried. The largest real profiles (printer profiles with
// fine tables) stay below a few megabytes, and the float pipelines real profiles hold have a
// handful of stages; lcms2 evaluates every stage of a pipeline at every point it samples when
// it builds a transform, so a chain of thousands of stages would cost seconds to minutes.
inline constexpr std::size_t kMaxProfileBytes = std::size_t(32) << 20;
inline constexpr unsigned kMaxProfileStages = 64;
bool profileWithinBounds(std::span<const std::uint8_t> icc);

// True when `icc` is a profile whose colour space is CMYK.
bool isCmykProfile(std::span<const std::uint8_t> icc);

// True when `icc` describes sRGB (by its description, which is how the common sRGB profiles
// name themselves); reading the description costs no transform.
bool isSrgbProfile(std::span<const std::uint8_t> icc);

// Turns rows of CMYK samples into sRGB through the source's profile.
class CmykToSrgb {
public:
    // `inverted`: a sample is the paper left uncovered (Adobe's CMYK JPEGs), not the ink.
    // `bits` is 8 or 16, `extra` the samples after the four inks (such as alpha), kept as they
    // are; the output then has 3 + extra channels of the same depth.
    CmykToSrgb(std::span<const std::uint8_t> icc, bool inverted, int bits, int extra = 0);
    ~CmykToSrgb();
    CmykToSrgb(const CmykToSrgb&) = delete;
    CmykToSrgb& operator=(const CmykToSrgb&) = delete;
    // False when the profile could not be used (damaged, or not CMYK); then nothing converts.
    explicit operator bool() const { return transform_ != nullptr; }
    void convert(const void* cmyk, void* rgb, std::uint32_t pixels) const;

private:
    void* context_ = nullptr; // lcms2's context and transform
    void* transform_ = nullptr;
};

// Turns rows of CIE L*a*b* values (D50, as in an ICC profile's connection space) into sRGB of
// 8 or 16 bits a sample through lcms2.
class LabToSrgb {
public:
    explicit LabToSrgb(int bits);
    ~LabToSrgb();
    LabToSrgb(const LabToSrgb&) = delete;
    LabToSrgb& operator=(const LabToSrgb&) = delete;
    explicit operator bool() const { return transform_ != nullptr; }
    // `lab` holds three doubles a pixel (L* 0-100, a* and b*); `rgb` receives three samples.
    void convert(const double* lab, void* rgb, std::uint32_t pixels) const;

private:
    void* context_ = nullptr;
    void* transform_ = nullptr;
};

// Converts the pixels of `img` into sRGB when its profile is a usable RGB or gray profile other
// than sRGB, at the picture's own depth, alpha kept, and drops the profile. Pictures without a
// profile, with sRGB or with a profile that cannot be used are left as they are.
void convertToSrgb(Image& img);

} // namespace engine
