// JPEG reader on the libjpeg API (libjpeg-turbo): baseline, progressive, arithmetic, gray, RGB,
// CMYK and YCCK (Adobe inverted included), with the ICC profile kept and the EXIF orientation
// applied to the pixels.
#include "buffers.h"
#include "colour.h"
#include "metadata.h"
#include "orientation.h"
#include "readers.h"
#include "stop.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// jpeglib.h first: it brings the configuration that decides which messages jerror.h has.
#include <jpeglib.h>
// clang-format off
#include <jerror.h>
// clang-format on

namespace engine {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool corruptData = false; // a warning that means pixels are missing or wrong
    bool hitEnd = false;      // the data ended before an end-of-image marker
    bool outOfMemory = false;
    bool unsupported = false;
    bool tooManyScans = false;
    bool stopped = false;   // the progress monitor gave up on damaged data
    bool cancelled = false; // the caller's stop flag was raised
};

void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY || cinfo->err->msg_code == JERR_NO_BACKING_STORE)
        err->outOfMemory = true;
    if (cinfo->err->msg_code == JERR_BAD_PRECISION)
        err->unsupported = true; // 12-bit samples
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return; // trace messages
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
        err->hitEnd = true;
        break;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        err->corruptData = true;
        break;
    default:
        // Extraneous bytes between markers, unknown JFIF revisions, a bad ICC chunk and the
        // like leave the pixels intact.
        break;
    }
}

void silent(j_common_ptr) {}

// Whether a file whose data ran out before the end-of-image marker still delivered every pixel.
// A single sequential scan that the entropy decoder finished without running short of bits
// (that would have raised JWRN_HIT_MARKER) is complete: only the marker is missing. With
// several scans the cut may fall inside or between later scans without any sign of it, so
// such a file counts as truncated.
bool completeWithoutEnd(const jpeg_decompress_struct& cinfo) {
    return !cinfo.progressive_mode && cinfo.input_scan_number <= 1;
}

// Called by libjpeg between rows of MCUs, while it reads scans and while it outputs rows. It
// stops the decoding as soon as the outcome is known to be a failure: after the scan limit,
// and at the first sign of missing data. Once the data is exhausted libjpeg would otherwise go
// on through the whole picture with zeros (for a progressive file, through every coefficient
// of every remaining scan), taking the time and memory of the picture the header declares.
void onProgress(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (stopRequested()) {
        err->cancelled = true;
        std::longjmp(err->jump, 1);
    }
    if (cinfo->input_scan_number > kMaxJpegScans) {
        err->tooManyScans = true;
        std::longjmp(err->jump, 1);
    }
    if (err->corruptData || (err->hitEnd && !completeWithoutEnd(*cinfo))) {
        err->stopped = true;
        std::longjmp(err->jump, 1);
    }
}

inline std::uint8_t mul255(unsigned a, unsigned b) {
    return std::uint8_t((a * b + 127) / 255);
}

// All C++ objects of the decode live in `out` or are created before setjmp; nothing with a
// destructor is alive between setjmp and a longjmp out of libjpeg.
struct State {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    std::vector<std::uint8_t> cmykRow;
    JOCTET* icc = nullptr;
    unsigned iccLength = 0;
    std::unique_ptr<CmykToSrgb> cmykProfile;
};

// The EXIF, XMP and Photoshop segments, as they are (the first of each): IPTC and the other
// resources taken apart. Returns the resolution the Photoshop resources state.
Resolution keepMarkers(const jpeg_decompress_struct& cinfo, Metadata& meta) {
    const auto starts = [](jpeg_saved_marker_ptr m, std::string_view signature) {
        return m->data_length > signature.size() &&
               std::memcmp(m->data, signature.data(), signature.size()) == 0;
    };
    const auto rest = [](jpeg_saved_marker_ptr m, std::string_view signature) {
        return std::span<const std::uint8_t>(m->data + signature.size(),
                                             m->data_length - signature.size());
    };
    bool photoshop = false;
    Resolution resolution;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && meta.exif.empty() && starts(m, kExifSignature)) {
            const auto block = rest(m, kExifSignature);
            meta.exif.assign(block.begin(), block.end());
        } else if (m->marker == JPEG_APP0 + 1 && meta.xmp.empty() && starts(m, kXmpSignature)) {
            const auto block = rest(m, kXmpSignature);
            meta.xmp.assign(block.begin(), block.end());
        } else if (m->marker == JPEG_APP0 + 13 && !photoshop && starts(m, kPhotoshopSignature)) {
            photoshop = true;
            const auto resources = rest(m, kPhotoshopSignature);
            meta.iptc = iptcFromPhotoshop(resources);
            meta.photoshop = photoshopOthers(resources);
            resolution = photoshopResolution(resources);
        }
    }
    return resolution;
}

DecodeStatus decode(State& s, std::span<const std::uint8_t> data, Image& out) {
    jpeg_decompress_struct& cinfo = s.cinfo;
    if (setjmp(s.err.jump)) {
        out = Image{};
        if (s.err.tooManyScans)
            return DecodeStatus::TooManyScans;
        if (s.err.outOfMemory) {
            // libjpeg's buffers for a picture this file cannot carry: the file is damaged (or
            // crafted), whatever memory there is.
            const std::uint64_t declared = std::uint64_t(cinfo.image_width) * cinfo.image_height;
            return declared > pixelsCarriedBy(data.size()) ? DecodeStatus::Corrupt
                                                           : DecodeStatus::OutOfMemory;
        }
        return s.err.unsupported ? DecodeStatus::Unsupported : DecodeStatus::Corrupt;
    }
    jpeg_create_decompress(&cinfo);
    // libjpeg's own buffers (the coefficients of a progressive file) stay within the limit;
    // beyond it libjpeg would want a temporary file, which it fails without.
    cinfo.mem->max_memory_to_use = long(kMaxBufferBytes);
    s.progress.progress_monitor = onProgress;
    cinfo.progress = &s.progress;
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 13, 0xFFFF);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        return DecodeStatus::Corrupt;
    if (!sizeWithinLimit(cinfo.image_width, cinfo.image_height))
        return DecodeStatus::TooLarge;

    const Resolution photoshop = keepMarkers(cinfo, out.metadata);
    const int orientation = statedOrientation(out.metadata);
    // One resolution: the EXIF block's (JFIF's density is often a default the camera did not
    // mean), else JFIF's with a unit, else Photoshop's.
    out.resolution = exifResolution(out.metadata.exif);
    if (!out.resolution.known() && cinfo.saw_JFIF_marker && cinfo.density_unit != 0)
        out.resolution = resolutionIn(cinfo.X_density, cinfo.Y_density, cinfo.density_unit + 1);
    if (!out.resolution.known())
        out.resolution = photoshop;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // Photoshop, the usual source of CMYK JPEGs, stores the inks inverted and marks its files
    // with an Adobe segment; other readers follow the same convention.
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    if (cmyk)
        cinfo.out_color_space = JCS_CMYK;
    else if (cinfo.num_components == 1)
        cinfo.out_color_space = JCS_GRAYSCALE;
    else
        cinfo.out_color_space = JCS_RGB;
    if (jpeg_read_icc_profile(&cinfo, &s.icc, &s.iccLength) && s.iccLength > 0)
        out.icc.assign(s.icc, s.icc + s.iccLength);
    // CMYK goes through its profile when it has one; the picture is then sRGB.
    if (cmyk && !out.icc.empty()) {
        s.cmykProfile = std::make_unique<CmykToSrgb>(out.icc, inverted, 8);
        if (!*s.cmykProfile)
            s.cmykProfile.reset();
    }
    if (cmyk)
        out.icc.clear();

    jpeg_start_decompress(&cinfo);
    out.width = cinfo.output_width;
    out.height = cinfo.output_height;
    out.channels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    out.bitDepth = 8;
    out.pixels = takeBuffer(out.rowBytes() * out.height);
    if (cmyk)
        s.cmykRow.resize(std::size_t(out.width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::uint32_t y = cinfo.output_scanline;
        if (!cmyk) {
            JSAMPROW row = out.row(y);
            jpeg_read_scanlines(&cinfo, &row, 1);
            continue;
        }
        JSAMPROW row = s.cmykRow.data();
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (s.cmykProfile) {
            s.cmykProfile->convert(s.cmykRow.data(), out.row(y), out.width);
            continue;
        }
        const std::uint8_t* p = s.cmykRow.data();
        std::uint8_t* d = out.row(y);
        for (std::uint32_t x = 0; x < out.width; ++x, p += 4, d += 3) {
            // With inverted storage a sample is the amount of paper left uncovered.
            const unsigned c = inverted ? p[0] : 255 - p[0];
            const unsigned m = inverted ? p[1] : 255 - p[1];
            const unsigned yy = inverted ? p[2] : 255 - p[2];
            const unsigned k = inverted ? p[3] : 255 - p[3];
            d[0] = mul255(c, k);
            d[1] = mul255(m, k);
            d[2] = mul255(yy, k);
        }
    }
    jpeg_finish_decompress(&cinfo);
    if (s.err.corruptData || (s.err.hitEnd && !completeWithoutEnd(cinfo))) {
        out = Image{};
        return DecodeStatus::Corrupt;
    }
    applyOrientation(out, orientation);
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus readJpeg(std::span<const std::uint8_t> data, Image& out) {
    State s;
    std::memset(&s.cinfo, 0, sizeof s.cinfo);
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = onError;
    s.err.pub.emit_message = onMessage;
    s.err.pub.output_message = silent;
    DecodeStatus status;
    try {
        status = decode(s, data, out);
    } catch (const std::bad_alloc&) {
        status = DecodeStatus::OutOfMemory;
    }
    if (status == DecodeStatus::Ok && out.pixels.empty())
        status = DecodeStatus::Corrupt;
    std::free(s.icc);
    jpeg_destroy_decompress(&s.cinfo);
    if (status != DecodeStatus::Ok)
        out = Image{};
    if (s.err.cancelled)
        throw Stopped{};
    return status;
}

} // namespace engine
