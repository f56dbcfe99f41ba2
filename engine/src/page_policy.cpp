/*
 * Decides the fate of a multi-page TIFF source's pages: only a TIFF target keeps them all.
 * pagesLeftOut builds the message naming the skipped and damaged pages. writeAllPages streams the
 * pages through one TiffWriter, holding one page's pixels at a time.
 */
#include "page_policy.h"

#include "buffers.h"
#include "targets.h"
#include "writers.h"

namespace engine {

bool takesAllPages(Target target) {
    return target == Target::Tiff;
}

std::string pagesLeftOut(const TiffPages& pages, Target target) {
    const std::uint32_t count = pages.count();
    // A single undamaged page loses nothing, so the message stays empty.
    if (count <= 1 && !pages.damaged())
        return {};
    std::string why = "只转换了第1页";
    if (count > 1) {
        // The skipped range reads "2" for two pages and "2-5" for five.
        why += std::string("：") + targetType(target).name + "格式只能保存一页，第" +
               (count == 2 ? std::string("2") : "2-" + std::to_string(count)) + "页未转换";
    }
    if (pages.damaged())
        why += count > 1 ? "，其后的页已损坏" : "：其后的页已损坏，无法读取";
    return why;
}

bool writeAllPages(Sink& sink, Image first, TiffPages& pages,
                   const std::function<std::string(DecodeStatus)>& problem, std::string& refusal) {
    // Files beyond 4 GB need BigTIFF; the pages' headers tell what they hold.
    const bool big = pages.totalBytes() > (std::uint64_t(3) << 30);
    TiffWriter writer(sink, big);
    const std::uint32_t count = pages.count();
    for (std::uint32_t page = 0; page < count; ++page) {
        Image img;
        if (page == 0) {
            img = std::move(first);
        } else {
            const DecodeStatus decoded = pages.read(page, img);
            if (std::string why = problem(decoded); !why.empty()) {
                refusal = "第" + std::to_string(page + 1) + "页：" + why;
                return false;
            }
        }
        img = prepareFor(Target::Tiff, std::move(img));
        const bool written = writer.writePage(img, page, count);
        // The pixels go back to the pool before the next page is decoded, which keeps memory to
        // one page.
        returnBuffer(std::move(img.pixels));
        if (!written)
            return false;
    }
    // finish runs only after every page has been written.
    return writer.finish();
}

} // namespace engine
