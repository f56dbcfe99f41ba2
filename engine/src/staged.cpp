#include "engine/staged.h"

#include "convert.h"

namespace engine {

struct StagedConversion::State {
    Operation operation;
    std::string source, output;
    Result prepared;
    Encoded encoded;
};

StagedConversion::StagedConversion(Operation operation, std::string source, std::string output)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.operation = std::move(operation);
    s.source = std::move(source);
    s.output = std::move(output);
    // The operation runs only as far as encode(): its work stays in `encoded`.
    const KeepBack keep(s.encoded);
    s.prepared = s.operation(s.source, s.output);
}

StagedConversion::StagedConversion(StagedConversion&&) noexcept = default;
StagedConversion& StagedConversion::operator=(StagedConversion&&) noexcept = default;
StagedConversion::~StagedConversion() = default;

Result StagedConversion::commit(const std::string& output) {
    State& s = *state_;
    if (output != s.output || !s.prepared.ok)
        return output != s.output ? s.operation(s.source, output) : s.prepared;
    Encoded& staged = s.encoded;
    if (staged.untouched) {
        // The output was the source, already of the target type: nothing to write while it
        // still is.
        FileStatus now;
        if (staged.folder.statName(now) == 0 && now.sameFileAs(staged.source))
            return Result{true, {}};
        return s.operation(s.source, output);
    }
    if (!staged.file)
        return s.operation(s.source, output);
    Result r = engine::commit(staged);
    staged.file.reset();
    return r;
}

} // namespace engine
