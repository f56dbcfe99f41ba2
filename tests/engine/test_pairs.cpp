// Every source type to every target type. Small fixtures of each type are made with the engine
// itself from one synthetic picture, then each is converted to each type and read back: the
// lossless pairs must reproduce the source's samples exactly, at 8 and at 16 bits and with
// alpha where both types keep it.
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace enginetest {
namespace {

// A family of fixtures made from one synthetic picture.
struct Family {
    const char* name;
    int channels;
    int bitDepth;
    std::vector<Target> sources;
    std::vector<Target> targets;
};

const std::vector<Target> kAll(std::begin(kAllTargets), std::end(kAllTargets));

const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"rgb8", 3, 8, kAll, kAll},
        {"rgb16",
         3,
         16,
         {Target::Png, Target::Tiff, Target::Ppm, Target::Pgm, Target::Sgi},
         {Target::Png, Target::Tiff, Target::Ppm, Target::Pgm, Target::Sgi}},
        {"rgba8", 4, 8, {Target::Png, Target::Tiff, Target::Sgi}, kAll},
        {"rgba16",
         4,
         16,
         {Target::Png, Target::Tiff, Target::Sgi},
         {Target::Png, Target::Tiff, Target::Sgi, Target::Ppm, Target::Pgm}},
        {"graya8", 2, 8, {Target::Png, Target::Tiff}, {Target::Png, Target::Tiff, Target::Sgi}},
    };
    return list;
}

struct Pair {
    const Family* family;
    Target source;
    Target target;
};

void PrintTo(const Pair& p, std::ostream* os) {
    *os << p.family->name << ": " << targetName(p.source) << " to " << targetName(p.target);
}

std::vector<Pair> allPairs() {
    std::vector<Pair> pairs;
    for (const Family& f : families())
        for (Target s : f.sources)
            for (Target t : f.targets)
                pairs.push_back({&f, s, t});
    return pairs;
}

class Pairs : public testing::TestWithParam<Pair> {
protected:
    // One folder of fixtures per family, made on first use: the picture written as PNG by the
    // engine's writer, then converted by the engine to each source type.
    static const std::string& fixture(const Family& f, Target type) {
        static std::unique_ptr<TempDir> dir;
        static std::map<std::string, std::string> made;
        if (!dir)
            dir = std::make_unique<TempDir>();
        const std::string key = std::string(f.name) + extension(type);
        if (auto it = made.find(key); it != made.end())
            return it->second;
        const std::string base = dir->file(std::string(f.name) + "-base.png");
        if (!fs::exists(base) &&
            !writeImage(pattern(61, 37, f.channels, f.bitDepth, 7), Target::Png, base))
            throw std::runtime_error("cannot write the base picture");
        const std::string path = dir->file(key);
        const engine::Result r = convertTo(type, base, path);
        if (!r.ok)
            throw std::runtime_error("cannot make the " + key + " fixture: " + r.reason);
        return made[key] = path;
    }
};

TEST_P(Pairs, ConvertAndReadBack) {
    const Pair& p = GetParam();
    const std::string& source = fixture(*p.family, p.source);
    engine::DecodeStatus status;
    const Image src = decodeFile(source, &status);
    ASSERT_EQ(status, engine::DecodeStatus::Ok);
    if (p.family->bitDepth == 16 && p.source != Target::Pgm) {
        ASSERT_EQ(src.bitDepth, 16) << "the fixture lost its 16 bits";
    }
    if (p.family->channels == 4) {
        ASSERT_TRUE(src.hasAlpha()) << "the fixture lost its alpha";
    }

    TempDir out;
    const std::string output = out.file("out" + extension(p.target));
    const engine::Result r = convertTo(p.target, source, output);
    ASSERT_TRUE(r.ok) << r.reason;
    const Image back = decodeFile(output, &status);
    ASSERT_EQ(status, engine::DecodeStatus::Ok);
    EXPECT_EQ(engine::sniffFormat(readFile(output)), formatOf(p.target));
    if (auto problem = checkOutput(p.target, src, back))
        ADD_FAILURE() << *problem;
    if (p.target == Target::Jpeg) {
        EXPECT_EQ(back.channels, src.isGray() ? 1 : 3);
    }
    EXPECT_EQ(out.entries(), std::vector<std::string>{"out" + extension(p.target)});
}

std::string pairName(const testing::TestParamInfo<Pair>& info) {
    return std::string(info.param.family->name) + "_" + targetName(info.param.source) + "_to_" +
           targetName(info.param.target);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, Pairs, testing::ValuesIn(allPairs()), pairName);

} // namespace
} // namespace enginetest
