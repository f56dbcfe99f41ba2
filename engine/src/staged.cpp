#include "engine/staged.h"

#include "convert.h"
#include "stop.h"

namespace engine {

namespace {

WriteOptions optionsOf(const Conversion& conversion) {
    WriteOptions options;
    options.jpegQuality = conversion.jpegQuality;
    options.jpegProgressive = conversion.jpegProgressive;
    return options;
}

} // namespace

struct StagedConversion::State {
    Target target;
    WriteOptions options;
    const std::atomic<bool>* stop = nullptr;
    std::string source, output;
    Result prepared;
    Encoded encoded;

    // The whole conversion, named at once: for an output other than the one prepared, or
    // whose preparation no longer holds.
    Result convertNow(const std::string& to) const {
        return convertFile(source, to, target, options, stop);
    }
};

StagedConversion::StagedConversion(Conversion conversion, std::string source, std::string output)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.target = conversion.target;
    s.options = optionsOf(conversion);
    s.stop = conversion.stop;
    s.source = std::move(source);
    s.output = std::move(output);
    s.prepared = encodeAhead(s.source, s.output, s.target, s.options, s.encoded, s.stop);
}

StagedConversion::StagedConversion(StagedConversion&&) noexcept = default;
StagedConversion& StagedConversion::operator=(StagedConversion&&) noexcept = default;
StagedConversion::~StagedConversion() = default;

Result StagedConversion::commit(const std::string& output) {
    State& s = *state_;
    // Stopped before it is named: the prepared work is thrown away.
    if (s.stop != nullptr && s.stop->load()) {
        s.encoded.file.reset();
        return stoppedResult();
    }
    if (output != s.output || !s.prepared.ok)
        return output != s.output ? s.convertNow(output) : s.prepared;
    Encoded& staged = s.encoded;
    if (staged.untouched) {
        // The output was the source, already of the target type: nothing to write while it
        // still is.
        FileStatus now;
        if (staged.folder.statName(now) == 0 && now.sameFileAs(staged.source))
            return Result{true, {}};
        return s.convertNow(output);
    }
    if (!staged.file)
        return s.convertNow(output);
    Result r = engine::commit(staged);
    staged.file.reset();
    return r;
}

} // namespace engine
