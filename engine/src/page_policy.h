// What becomes of a multi-page TIFF source's pages: a TIFF output takes them all, decoded and
// written one at a time; any other type takes the first and says which it leaves out.
#pragma once

#include "engine/staged.h"
#include "image.h"
#include "sink.h"
#include "tiffpages.h"

#include <functional>
#include <string>

namespace engine {

// True when an output of `target` holds every page of its source.
bool takesAllPages(Target target);

// Why an output of `target` holds only the first of the source's pages, naming those left out;
// empty when it holds every page there is.
std::string pagesLeftOut(const TiffPages& pages, Target target);

// Encodes every page of `pages` into one TIFF file on `sink`, the first page already decoded as
// `first`: each page is decoded, prepared, written and let go before the next is decoded.
// `problem` gives the reason a page cannot be written after its decode gave a status (empty
// to go on); `refusal` then names the page and that reason.
bool writeAllPages(Sink& sink, Image first, TiffPages& pages,
                   const std::function<std::string(DecodeStatus)>& problem, std::string& refusal);

} // namespace engine
