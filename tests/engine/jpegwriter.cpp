/*
 * Encodes test JPEGs with libjpeg from a recipe and rows of interleaved 8-bit samples, either into
 * memory or into a file. libjpegEncode points libjpeg's fatal-error handler at a longjmp back into
 * itself, so any libjpeg error yields nullopt instead of ending the process. writeLibjpegFile
 * wraps it and writes the bytes.
 */
#include "jpegwriter.h"

#include <csetjmp>
#include <cstdlib>
#include <fstream>

namespace enginetest {

namespace {

// pub must stay first, so that the jpeg_error_mgr pointer libjpeg hands the handler can be cast
// back to the whole struct.
struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg's output in memory, freed with the object.
struct MemoryJpeg {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~MemoryJpeg() { std::free(data); }
};

} // namespace

std::optional<std::vector<std::uint8_t>> libjpegEncode(const JpegRecipe& recipe,
                                                       const std::uint8_t* samples) {
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.pub);
    // A captureless lambda converts to the plain function pointer libjpeg expects; it never
    // returns, resuming at the setjmp below instead.
    err.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
    };
    MemoryJpeg out;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        // libjpeg may have replaced the buffer it named here: left, not freed twice.
        out.data = nullptr;
        return std::nullopt;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out.data, &out.size);
    cinfo.image_width = recipe.width;
    cinfo.image_height = recipe.height;
    cinfo.input_components = recipe.components;
    cinfo.in_color_space = recipe.input;
    jpeg_set_defaults(&cinfo);
    // JCS_UNKNOWN keeps the stored colour space that jpeg_set_defaults derived from
    // in_color_space.
    if (recipe.stored != JCS_UNKNOWN)
        jpeg_set_colorspace(&cinfo, recipe.stored);
    jpeg_set_quality(&cinfo, recipe.quality, TRUE);
    if (recipe.adobeMarker)
        cinfo.write_Adobe_marker = *recipe.adobeMarker ? TRUE : FALSE;
    if (recipe.progressive)
        jpeg_simple_progression(&cinfo);
    // Set after jpeg_simple_progression so a given script replaces its scans; scan_info points
    // into recipe, which must outlive compression.
    if (!recipe.script.empty()) {
        cinfo.scan_info = recipe.script.data();
        cinfo.num_scans = int(recipe.script.size());
    }
    cinfo.density_unit = recipe.densityUnit;
    cinfo.X_density = recipe.xDensity;
    cinfo.Y_density = recipe.yDensity;
    jpeg_start_compress(&cinfo, TRUE);
    // Markers go between jpeg_start_compress and the first scanline, where libjpeg accepts them.
    if (recipe.markers)
        recipe.markers(cinfo);
    // For example, width 64 with 3 components gives 192 bytes per row.
    const std::size_t stride = std::size_t(recipe.width) * std::size_t(recipe.components);
    while (cinfo.next_scanline < recipe.height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::vector<std::uint8_t>(out.data, out.data + out.size);
}

bool writeLibjpegFile(const std::string& path, const JpegRecipe& recipe,
                      const std::uint8_t* samples) {
    const std::optional<std::vector<std::uint8_t>> bytes = libjpegEncode(recipe, samples);
    if (!bytes)
        return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    file.close();
    // False if opening or writing failed.
    return bool(file);
}

} // namespace enginetest
