// JPEG writer on the libjpeg API: 4:2:0 chroma, optimised Huffman tables (which TurboJPEG
// cannot make), gray pictures as one-component JPEGs, the ICC profile in APP2 segments.
#include "buffers.h"
#include "metadata.h"
#include "stop.h"
#include "writers.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace engine {

namespace {

constexpr std::size_t kOutBuffer = std::size_t(1) << 16;

struct Destination {
    jpeg_destination_mgr pub;
    Sink* sink;
    JOCTET buffer[kOutBuffer];
};

void initDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kOutBuffer;
}

boolean emptyBuffer(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->sink->put(std::span<const std::uint8_t>(d->buffer, kOutBuffer));
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kOutBuffer;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->sink->put(std::span<const std::uint8_t>(d->buffer, kOutBuffer - d->pub.free_in_buffer));
}

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Called by libjpeg between rows, and between the passes of the end of a progressive or
// optimised file: leaves by the error path once the caller's stop flag is raised.
void onProgress(j_common_ptr cinfo) {
    if (stopRequested())
        std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
void silent(j_common_ptr) {}

struct State {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    Destination dest;
    // The segments carried from the source, complete with their signatures.
    std::vector<std::uint8_t> exif, xmp, iptc;
};

std::vector<std::uint8_t> withSignature(std::string_view signature,
                                        std::span<const std::uint8_t> body) {
    if (body.empty())
        return {};
    std::vector<std::uint8_t> out(signature.size() + body.size());
    std::memcpy(out.data(), signature.data(), signature.size());
    std::memcpy(out.data() + signature.size(), body.data(), body.size());
    return out;
}

void writeMarker(j_compress_ptr cinfo, int marker, const std::vector<std::uint8_t>& payload) {
    if (!payload.empty() && payload.size() <= 65533)
        jpeg_write_marker(cinfo, marker, payload.data(), unsigned(payload.size()));
}

// Nothing with a destructor is created between setjmp and the end of this function.
bool encode(State& s, const Image& img, int quality, bool progressive, bool consumeRows) {
    jpeg_compress_struct& cinfo = s.cinfo;
    if (setjmp(s.err.jump))
        return false;
    jpeg_create_compress(&cinfo);
    cinfo.dest = &s.dest.pub;
    s.progress.progress_monitor = onProgress;
    cinfo.progress = &s.progress;
    cinfo.image_width = img.width;
    cinfo.image_height = img.height;
    cinfo.input_components = img.channels;
    cinfo.in_color_space = img.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (img.channels == 3) { // 4:2:0: luma at full size, both chroma planes halved both ways
        cinfo.comp_info[0].h_samp_factor = 2;
        cinfo.comp_info[0].v_samp_factor = 2;
        cinfo.comp_info[1].h_samp_factor = cinfo.comp_info[1].v_samp_factor = 1;
        cinfo.comp_info[2].h_samp_factor = cinfo.comp_info[2].v_samp_factor = 1;
    }
    cinfo.optimize_coding = TRUE;
    if (img.resolution.known()) { // in the JFIF segment, in dots per inch
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(std::clamp(std::lround(img.resolution.x), 1L, 65535L));
        cinfo.Y_density = UINT16(std::clamp(std::lround(img.resolution.y), 1L, 65535L));
    }
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // EXIF right after the JFIF segment, then the profile (in at most 255 segments), XMP and
    // Photoshop's resources with IPTC.
    writeMarker(&cinfo, JPEG_APP0 + 1, s.exif);
    if (iccFits(img.icc, img.channels) && img.icc.size() <= std::size_t(255) * 65519)
        jpeg_write_icc_profile(&cinfo, img.icc.data(), unsigned(img.icc.size()));
    writeMarker(&cinfo, JPEG_APP0 + 1, s.xmp);
    writeMarker(&cinfo, JPEG_APP0 + 13, s.iptc);
    // Optimised Huffman tables make libjpeg keep the coefficients of the whole picture (as
    // many bytes as the picture at 4:2:0) until the end; the rows it has taken in are copied
    // and need not stay beside them.
    constexpr std::size_t kReleaseStep = std::size_t(8) << 20;
    std::uint32_t released = 0;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.row(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
        const std::uint32_t done = cinfo.next_scanline;
        if (consumeRows && std::size_t(done - released) * img.rowBytes() >= kReleaseStep) {
            releasePages(img.row(released), img.row(done));
            released = done;
        }
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

} // namespace

bool writeJpeg(const Image& img, Sink& out, int quality, bool progressive, bool consumeRows) {
    if (img.width == 0 || img.height == 0 || img.width > JPEG_MAX_DIMENSION ||
        img.height > JPEG_MAX_DIMENSION || (img.channels != 1 && img.channels != 3) ||
        img.bitDepth != 8 || img.pixels.size() != img.rowBytes() * img.height)
        return false;
    auto s = std::make_unique<State>();
    std::memset(&s->cinfo, 0, sizeof s->cinfo);
    s->cinfo.err = jpeg_std_error(&s->err.pub);
    s->err.pub.error_exit = onError;
    s->err.pub.output_message = silent;
    s->dest.pub.init_destination = initDestination;
    s->dest.pub.empty_output_buffer = emptyBuffer;
    s->dest.pub.term_destination = termDestination;
    s->dest.sink = &out;
    // The blocks as the description step left them.
    const Metadata& meta = img.metadata;
    s->exif = withSignature(kExifSignature, meta.exif);
    s->xmp = withSignature(kXmpSignature, meta.xmp);
    s->iptc = photoshopSegment(meta.photoshop, meta.iptc);
    const bool ok = encode(*s, img, std::clamp(quality, 1, 100), progressive, consumeRows);
    jpeg_destroy_compress(&s->cinfo);
    return ok && !out.failed();
}

} // namespace engine
