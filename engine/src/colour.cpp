/*
 * Each entry point makes its own lcms2 context with error messages silenced, opens the source
 * profile from memory or builds an sRGB, Lab or gray one, and creates a transform from them.
 * CmykToSrgb and LabToSrgb keep their context and transform for their whole life and free both in
 * their destructors. convertToSrgb instead makes a short-lived transform, runs it over the picture
 * row by row in place and then drops the profile. profileWithinBounds measures a profile's float
 * pipelines so that CmykToSrgb can reject one before lcms2 spends time building a transform from
 * it.
 */
#include "colour.h"

#include "stop.h"

#include <cstring>
#include <memory>
#include <utility>

#include <lcms2.h>

namespace engine {

namespace {

// Error handler installed on every context, so damaged profiles produce no output on standard
// error.
void quiet(cmsContext, cmsUInt32Number, const char*) {}

// An lcms2 context of its own for each transform: no state is shared between threads, and
// lcms2 says nothing on standard error about a damaged profile.
struct Context {
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    Context() {
        if (ctx)
            cmsSetLogErrorHandlerTHR(ctx, quiet);
    }
    // A transform belongs to the context it was made in, so the context must live as long as the
    // transform; release hands it over and the destructor then leaves it alone.
    cmsContext release() { return std::exchange(ctx, nullptr); }
    ~Context() {
        if (ctx)
            cmsDeleteContext(ctx);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

struct Profile {
    cmsHPROFILE h = nullptr;
    explicit Profile(cmsHPROFILE p) : h(p) {}
    ~Profile() {
        if (h)
            cmsCloseProfile(h);
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
};

// Reads the ICC header: the colour-space signature sits at offset 16 and the "acsp" magic at
// offset 36. Anything shorter than 132 bytes (128-byte header plus tag count) is rejected.
bool spaceIs(std::span<const std::uint8_t> icc, const char* space) {
    return icc.size() >= 132 && std::memcmp(icc.data() + 16, space, 4) == 0 &&
           std::memcmp(icc.data() + 36, "acsp", 4) == 0;
}

// Relative colorimetric with black point compensation: what photo tools use by default when
// they convert between profiles.
constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
// COPY_ALPHA makes lcms2 carry the extra channels (alpha) from input to output unchanged.
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA;

// The sRGB tone curve on a gray profile: where a gray picture without a profile is assumed to be.
cmsHPROFILE srgbGray(cmsContext ctx) {
    // Parametric curve type 4 with the sRGB values: gamma 2.4, a = 1/1.055, b = 0.055/1.055,
    // linear slope 1/12.92 below the break at 0.04045.
    const cmsFloat64Number params[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(ctx, 4, params);
    if (!curve)
        return nullptr;
    cmsHPROFILE p = cmsCreateGrayProfileTHR(ctx, cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return p;
}

} // namespace

bool profileWithinBounds(std::span<const std::uint8_t> icc) {
    if (icc.size() > kMaxProfileBytes)
        return false;
    Context c;
    if (!c.ctx)
        return false;
    Profile p(cmsOpenProfileFromMemTHR(c.ctx, icc.data(), cmsUInt32Number(icc.size())));
    if (!p.h)
        return true; // unusable anyway, and left out where it is used
    // Only the float pipelines (multiProcessElementType) have a number of stages of their own
    // choosing; the other table types hold at most five by their layout.
    static constexpr cmsTagSignature kFloatTags[] = {cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag,
                                                     cmsSigDToB3Tag, cmsSigBToD0Tag, cmsSigBToD1Tag,
                                                     cmsSigBToD2Tag, cmsSigBToD3Tag};
    for (const cmsTagSignature tag : kFloatTags) {
        if (!cmsIsTag(p.h, tag))
            continue;
        const auto* pipeline = static_cast<const cmsPipeline*>(cmsReadTag(p.h, tag));
        // A tag that cannot be read counts as no pipeline and does not reject the profile.
        if (pipeline != nullptr && cmsPipelineStageCount(pipeline) > kMaxProfileStages)
            return false;
    }
    return true;
}

bool isCmykProfile(std::span<const std::uint8_t> icc) {
    return spaceIs(icc, "CMYK");
}

bool isSrgbProfile(std::span<const std::uint8_t> icc) {
    Context c;
    if (!c.ctx)
        return false;
    Profile p(cmsOpenProfileFromMemTHR(c.ctx, icc.data(), cmsUInt32Number(icc.size())));
    if (!p.h)
        return false;
    char text[128] = {};
    cmsGetProfileInfoASCII(p.h, cmsInfoDescription, "en", "US", text, sizeof text);
    // Only the first four characters are compared, so "sRGB IEC61966-2.1" matches, as does any
    // description starting with "sRGB". The zeroed buffer keeps a short or empty description from
    // comparing garbage.
    return std::strncmp(text, "sRGB", 4) == 0;
}

// Any rejection returns with transform_ still null, which makes operator bool false; extra may
// only be 0 or 1.
CmykToSrgb::CmykToSrgb(std::span<const std::uint8_t> icc, bool inverted, int bits, int extra) {
    if (!isCmykProfile(icc) || (bits != 8 && bits != 16) || extra < 0 || extra > 1 ||
        !profileWithinBounds(icc))
        return;
    Context c;
    if (!c.ctx)
        return;
    Profile in(cmsOpenProfileFromMemTHR(c.ctx, icc.data(), cmsUInt32Number(icc.size())));
    Profile out(cmsCreate_sRGBProfileTHR(c.ctx));
    if (!in.h || !out.h || cmsGetColorSpace(in.h) != cmsSigCmykData)
        return;
    // 8 bits gives 1 byte a sample, 16 bits gives 2.
    const cmsUInt32Number bytes = cmsUInt32Number(bits / 8);
    const cmsUInt32Number inFormat = COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(bytes) |
                                     EXTRA_SH(extra) | FLAVOR_SH(inverted ? 1 : 0);
    const cmsUInt32Number outFormat =
        COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(bytes) | EXTRA_SH(extra);
    transform_ = cmsCreateTransformTHR(c.ctx, in.h, inFormat, out.h, outFormat, kIntent, kFlags);
    // On failure the context stays with c, whose destructor deletes it.
    if (transform_)
        context_ = c.release();
}

// The transform is deleted before the context it was created in.
CmykToSrgb::~CmykToSrgb() {
    if (transform_)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    if (context_)
        cmsDeleteContext(static_cast<cmsContext>(context_));
}

// Call only when operator bool is true; cmyk holds pixels times (4 + extra) samples.
void CmykToSrgb::convert(const void* cmyk, void* rgb, std::uint32_t pixels) const {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, rgb, pixels);
}

LabToSrgb::LabToSrgb(int bits) {
    if (bits != 8 && bits != 16)
        return;
    Context c;
    if (!c.ctx)
        return;
    Profile in(cmsCreateLab4ProfileTHR(c.ctx, nullptr));
    Profile out(cmsCreate_sRGBProfileTHR(c.ctx));
    if (!in.h || !out.h)
        return;
    transform_ = cmsCreateTransformTHR(c.ctx, in.h, TYPE_Lab_DBL, out.h,
                                       bits == 8 ? TYPE_RGB_8 : TYPE_RGB_16, kIntent,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION);
    if (transform_)
        context_ = c.release();
}

LabToSrgb::~LabToSrgb() {
    if (transform_)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    if (context_)
        cmsDeleteContext(static_cast<cmsContext>(context_));
}

void LabToSrgb::convert(const double* lab, void* rgb, std::uint32_t pixels) const {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), lab, rgb, pixels);
}

void convertToSrgb(Image& img) {
    if (img.icc.empty() || !iccFits(img.icc, img.channels) || isSrgbProfile(img.icc))
        return;
    Context c;
    if (!c.ctx)
        return;
    Profile in(cmsOpenProfileFromMemTHR(c.ctx, img.icc.data(), cmsUInt32Number(img.icc.size())));
    if (!in.h)
        return;
    const bool gray = img.isGray();
    Profile out(gray ? srgbGray(c.ctx) : cmsCreate_sRGBProfileTHR(c.ctx));
    // The profile must match the picture: a gray picture needs a gray profile, any other an RGB
    // one. A CMYK profile on an RGB picture therefore leaves the picture untouched.
    if (!out.h || cmsGetColorSpace(in.h) != (gray ? cmsSigGrayData : cmsSigRgbData))
        return;
    const cmsUInt32Number colours = gray ? 1 : 3;
    // One format serves both sides; for example, 16-bit RGBA gives RGB, 3 colours, 2 bytes, 1
    // extra channel.
    const cmsUInt32Number format = COLORSPACE_SH(gray ? PT_GRAY : PT_RGB) | CHANNELS_SH(colours) |
                                   BYTES_SH(cmsUInt32Number(img.bytesPerSample())) |
                                   EXTRA_SH(img.hasAlpha() ? 1 : 0);
    const std::unique_ptr<void, decltype(&cmsDeleteTransform)> t(
        cmsCreateTransformTHR(c.ctx, in.h, format, out.h, format, kIntent, kFlags),
        cmsDeleteTransform);
    if (!t)
        return;
    // Same layout in and out: lcms2 converts each row in place.
    for (std::uint32_t y = 0; y < img.height; ++y) {
        // Checked once a row, so a raised stop flag ends the work between rows.
        pollStop();
        cmsDoTransform(t.get(), img.row(y), img.row(y), img.width);
    }
    // The pixels are now sRGB, so carrying the old profile would misdescribe them.
    img.icc.clear();
}

} // namespace engine
