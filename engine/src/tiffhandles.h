// Ownership of libtiff handles and the open options both TIFF paths use.
#pragma once

#include <cstdarg>
#include <memory>

#include <tiffio.h>

namespace engine {

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
using TiffOptions = std::unique_ptr<TIFFOpenOptions, TiffOptionsFree>;

// Open options whose error and warning handlers keep libtiff quiet: the engine reports its
// own reasons. Empty when out of memory.
inline TiffOptions quietTiffOptions() {
    TiffOptions opts(TIFFOpenOptionsAlloc());
    if (opts) {
        auto quiet = [](TIFF*, void*, const char*, const char*, va_list) { return 1; };
        TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), quiet, nullptr);
    }
    return opts;
}

} // namespace engine
