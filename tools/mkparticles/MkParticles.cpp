// mkparticles: the game's particle-system descriptions and their sprites, from a text file.
//   mkparticles EFFECTS OUTDIR
// Each "[path]" block of EFFECTS writes OUTDIR/path: a ".psf" record or a 32-bit ".tga"
// sprite. Every record is read back and compared before the tool reports success.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/PathResolver.h"
#include "core/Random.h"
#include "env/ParticleSystemDesc.h"

namespace fs = std::filesystem;

namespace {

// One section of the text file: its header path, the header's line number for messages, and for
// each key the words after the equals sign.
struct Block {
    std::string path;
    int line = 0;
    std::map<std::string, std::vector<std::string>> values;
};

// Carriage returns are stripped too, so files with Windows line endings read the same. Blank text
// returns early because it has no first character to cut from.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Appends one Block per header and files each following key under the latest one. It knows nothing
// of which keys are valid; that is left to Reader.
bool ReadBlocks(const char* file, std::vector<Block>& blocks)
{
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "mkparticles: cannot read %s\n", file);
        return false;
    }
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        // A # starts a comment anywhere in a line: "burst = 5 # few" leaves "burst = 5". Without
        // one, find returns npos and substr keeps the whole line.
        const std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            blocks.push_back({Trim(line.substr(1, line.size() - 2)), number, {}});
            continue;
        }
        const size_t equals = line.find('=');
        // A key before the first header has no block to belong to, so it is an error like a line
        // without an equals sign.
        if (blocks.empty() || equals == std::string::npos) {
            std::fprintf(stderr, "%s:%d: expected [path] or key = value\n", file, number);
            return false;
        }
        std::istringstream words(line.substr(equals + 1));
        std::vector<std::string> values;
        for (std::string word; words >> word;)
            values.push_back(word);
        // A key given twice in a block keeps its last values. A key with nothing after the equals
        // sign is stored with no words, which Reader refuses as a wrong count.
        blocks.back().values[Trim(line.substr(0, equals))] = values;
    }
    return true;
}

// Reads the block's keys; every key must be known and have its count of numbers.
class Reader {
public:
    // Only a reference is kept, so the block must outlive the reader.
    explicit Reader(const Block& block) : m_block(block) {}

    // A missing key succeeds and leaves out untouched, so callers put their defaults there first.
    // The name is recorded as known whether or not it is present, for AllKnown to check against.
    bool Numbers(const char* key, size_t count, float* out)
    {
        m_known.push_back(key);
        const auto found = m_block.values.find(key);
        if (found == m_block.values.end())
            return true;
        if (found->second.size() != count)
            return Fail(key, "wrong number of values");
        for (size_t i = 0; i < count; ++i) {
            char* end = nullptr;
            out[i] = std::strtof(found->second[i].c_str(), &end);
            // strtof stops at the first character it cannot use; anything left over, as in "1.5x",
            // makes the word invalid.
            if (!end || *end)
                return Fail(key, "not a number");
        }
        return true;
    }
    // Goes through a float whatever T is: a fraction given for a whole number is cut off, so 64.9
    // becomes 64, and whole numbers are exact only up to 16777216. The current value of out serves
    // as the default.
    template <class T>
    bool Number(const char* key, T& out)
    {
        float value = static_cast<float>(out);
        if (!Numbers(key, 1, &value))
            return false;
        out = static_cast<T>(value);
        return true;
    }
    // Like Numbers, a missing key keeps the default. The words were split at spaces, so a value
    // containing a space is refused.
    bool Word(const char* key, std::string& out)
    {
        m_known.push_back(key);
        const auto found = m_block.values.find(key);
        if (found == m_block.values.end())
            return true;
        if (found->second.size() != 1)
            return Fail(key, "expects one word");
        out = found->second[0];
        return true;
    }
    // Call it after all the reads, since it compares the block's keys with the names they
    // recorded. It catches a misspelt key, which would otherwise leave its default in place
    // unnoticed.
    bool AllKnown()
    {
        for (const auto& [key, values] : m_block.values) {
            if (std::find(m_known.begin(), m_known.end(), key) == m_known.end())
                return Fail(key.c_str(), "unknown key");
        }
        return true;
    }
    // Returns false in every case, so a caller can report and give up in one statement.
    bool Fail(const char* key, const char* why)
    {
        std::fprintf(stderr, "mkparticles: [%s] (line %d): %s: %s\n", m_block.path.c_str(), m_block.line, key, why);
        return false;
    }

private:
    const Block& m_block;
    std::vector<std::string> m_known;
};

// The file to write, under the current folder (the output folder): an existing folder
// or file of the same name in another letter case is reused.
std::string OutputPath(const std::string& path)
{
    const std::string resolved = ResolvePathForWrite(path);
    const fs::path parent = fs::path(resolved).parent_path();
    // The error may be dropped: if the folder could not be made, writing the file into it fails
    // and is reported by the caller.
    std::error_code ignored;
    if (!parent.empty())
        fs::create_directories(parent, ignored);
    return resolved;
}

// Starts from the defaults of ParticleSystemDesc, lays the block's keys over them, checks the
// named choices, then saves the record and compares the file with it.
bool MakeDescription(const Block& block)
{
    ParticleSystemDesc d;
    Reader r(block);
    // Filled from the defaults because Numbers leaves them alone when the key is missing. The
    // colour starts at black instead of taking its default from the description.
    float size[4] = {d.minWidth, d.minHeight, d.maxWidth, d.maxHeight};
    float direction[3] = {d.direction.x, d.direction.y, d.direction.z};
    float speed[2] = {d.minSpeed, d.maxSpeed};
    float colour[3] = {0, 0, 0};
    int flat = 0;
    std::string blend = "additive", fade = "alpha", texture = d.TextureName();
    // The chain stops at the first failure, so one message is printed per block. AllKnown has to
    // stay last, because the calls before it register the valid keys.
    const bool read = r.Numbers("size", 4, size) && r.Number("burst", d.burst) && r.Number("flat", flat) &&
                      r.Number("rate", d.rate) && r.Numbers("direction", 3, direction) &&
                      r.Number("spread", d.spread) && r.Number("gravity", d.gravity) && r.Word("blend", blend) &&
                      r.Word("fade", fade) && r.Number("rotation", d.rotationRange) &&
                      r.Word("texture", texture) && r.Number("travel", d.travelDistance) &&
                      r.Numbers("speed", 2, speed) && r.Numbers("colour", 3, colour) && r.AllKnown();
    if (!read)
        return false;
    d.minWidth = size[0], d.minHeight = size[1], d.maxWidth = size[2], d.maxHeight = size[3];
    d.flags = flat ? ParticleSystemDesc::kFlagFlat : 0;
    d.direction = Vec3(direction[0], direction[1], direction[2]);
    d.minSpeed = speed[0], d.maxSpeed = speed[1];
    // Clamped before the cast, since a float outside the range of a byte has no defined
    // conversion. Fractions are cut off: 127.9 becomes 127.
    d.red = static_cast<uint8_t>(std::clamp(colour[0], 0.0f, 255.0f));
    d.green = static_cast<uint8_t>(std::clamp(colour[1], 0.0f, 255.0f));
    d.blue = static_cast<uint8_t>(std::clamp(colour[2], 0.0f, 255.0f));
    if (blend != "additive" && blend != "alpha")
        return r.Fail("blend", "additive or alpha");
    d.blend = blend == "additive" ? 1 : 0;
    // A word's position is the value stored in the record, so "size" becomes 2; reordering the
    // list would change what is written.
    const char* const fades[] = {"none", "alpha", "size", "both"};
    const auto fadeAt = std::find(std::begin(fades), std::end(fades), fade);
    if (fadeAt == std::end(fades))
        return r.Fail("fade", "none, alpha, size or both");
    d.fade = static_cast<uint8_t>(fadeAt - std::begin(fades));
    if (texture.empty() || texture.size() >= ParticleSystemDesc::kNameSize)
        return r.Fail("texture", "1 to 255 characters");
    d.SetTextureName(texture);

    const std::string path = OutputPath(block.path);
    if (!SaveParticleSystemDesc(path, d)) {
        std::fprintf(stderr, "mkparticles: cannot write %s\n", path.c_str());
        return false;
    }
    // Read back byte for byte.
    std::ifstream in(path, std::ios::binary);
    uint8_t back[ParticleSystemDesc::kSize] = {}, expected[ParticleSystemDesc::kSize];
    in.read(reinterpret_cast<char*>(back), sizeof back);
    d.ToBytes(expected);
    // Three tests: the file is not too short, its bytes match, and nothing follows them. peek
    // comes last because it looks at the byte after the record just read.
    if (in.gcount() != static_cast<std::streamsize>(sizeof back) || std::memcmp(back, expected, sizeof back) != 0 ||
        in.peek() != std::char_traits<char>::eof()) {
        std::fprintf(stderr, "mkparticles: %s does not read back\n", path.c_str());
        return false;
    }
    return true;
}

// Rises from 0 at edge0 to 1 at edge1 and stays flat beyond them; halfway, as with edges 0.85 and
// 1 and x = 0.925, it gives 0.5.
float SmoothStep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Smooth value noise over a lattice of random values (fixed seed), three octaves.
class ValueNoise {
public:
    explicit ValueNoise(uint32_t seed)
    {
        // The lattice is filled in order from one generator, so the same seed gives the same
        // sprite.
        core::Rand15Generator random(seed);
        for (float& v : m_lattice)
            v = static_cast<float>(random.Next()) / core::Rand15Generator::kMax;
    }
    float operator()(float x, float y) const
    {
        // The weights 0.5, 0.25 and 0.125 add up to 0.875; dividing by that sum keeps the result
        // within the range of the lattice values.
        float sum = 0.0f, weight = 0.5f, total = 0.0f;
        for (int octave = 0; octave < 3; ++octave) {
            sum += weight * Sample(x, y);
            total += weight;
            x *= 2.0f;
            y *= 2.0f;
            weight *= 0.5f;
        }
        return sum / total;
    }

private:
    // Must stay a power of two, because At wraps coordinates with a bit mask.
    static constexpr int kCells = 16;
    // Masking with 15 turns 16 into 0 and -1 into 15, so the noise repeats every 16 units and
    // Sample may ask for the neighbour past the last column or row.
    float At(int x, int y) const { return m_lattice[(y & (kCells - 1)) * kCells + (x & (kCells - 1))]; }
    // Blends along x on the rows above and below the point, then between the two along y.
    float Sample(float x, float y) const
    {
        const float fx = std::floor(x), fy = std::floor(y);
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        const float tx = SmoothStep(0, 1, x - fx), ty = SmoothStep(0, 1, y - fy);
        const float top = At(ix, iy) + (At(ix + 1, iy) - At(ix, iy)) * tx;
        const float bottom = At(ix, iy + 1) + (At(ix + 1, iy + 1) - At(ix, iy + 1)) * tx;
        return top + (bottom - top) * ty;
    }
    float m_lattice[kCells * kCells];
};

// Writes a square picture with a hand-made 18-byte header. The pixels must hold size * size * 4
// bytes in the order blue, green, red, alpha.
bool WriteTga32(const std::string& path, int size, const std::vector<uint8_t>& bgra)
{
    uint8_t header[18] = {};
    header[2] = 2; // uncompressed true colour
    // Width and height are stored low byte first: 1024 becomes 0, 4.
    header[12] = static_cast<uint8_t>(size), header[13] = static_cast<uint8_t>(size >> 8);
    header[14] = static_cast<uint8_t>(size), header[15] = static_cast<uint8_t>(size >> 8);
    header[16] = 32;
    header[17] = 0x28; // 8 alpha bits, rows from the top
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    ok = ok && std::fwrite(bgra.data(), 1, bgra.size(), file) == bgra.size();
    // fclose writes out what is still buffered, so its failure counts as well. It stands first in
    // the expression so that the file is closed even when an earlier write failed.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// Computes each pixel from its place relative to the centre. The shape lies in the alpha channel,
// while the colour is an even grey that only "smoke" varies. The shape name is checked inside the
// pixel loop, so an unknown one fails at the first pixel, before any file is opened.
bool MakeSprite(const Block& block)
{
    Reader r(block);
    std::string shape;
    int size = 64;
    float radius = 0.5f, width = 0.1f, grey = 255.0f, opacity = 1.0f;
    uint32_t seed = 1;
    if (!(r.Word("shape", shape) && r.Number("size", size) && r.Number("radius", radius) &&
          r.Number("width", width) && r.Number("grey", grey) && r.Number("opacity", opacity) &&
          r.Number("seed", seed) && r.AllKnown()))
        return false;
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64 and
    // is refused.
    if (size < 4 || size > 1024 || (size & (size - 1)) != 0)
        return r.Fail("size", "a power of two from 4 to 1024");
    // Both are divisors in the shapes below, so zero must not get through. The message covers
    // either one.
    if (radius <= 0.0f || width <= 0.0f)
        return r.Fail("radius", "radius and width above 0");
    const ValueNoise noise(seed);

    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The half samples pixel centres, which keeps the sprite symmetrical: at size 64 the
            // columns run from -0.984 to 0.984.
            const float u = (x + 0.5f) / size * 2.0f - 1.0f;
            const float v = (y + 0.5f) / size * 2.0f - 1.0f;
            const float d = std::sqrt(u * u + v * v);
            const float edge = 1.0f - SmoothStep(0.85f, 1.0f, d); // nothing reaches the border
            float alpha = 0.0f, value = grey;
            if (shape == "glow") {
                // Falls to zero at radius: with radius 0.5, a pixel at distance 0.25 gets 0.5
                // squared, 0.25. max stops the square from rising again beyond it.
                alpha = std::pow(std::max(0.0f, 1.0f - d / radius), 2.0f);
            } else if (shape == "ring") {
                // Distance from the ring's line in widths: alpha is 1 on the line and about 0.37
                // one width away. The second term adds a faint fill, at most 0.12, inside the
                // ring.
                const float band = (d - radius) / width;
                alpha = std::exp(-band * band) + 0.12f * (1.0f - SmoothStep(0.0f, radius, d));
            } else if (shape == "sparkle") {
                const float core = std::exp(-(d / radius) * (d / radius));
                // A horizontal streak: width sets how thin it is, and the cube makes it taper
                // towards the left and right borders. down is the same turned upright.
                const float across = std::exp(-(v / width) * (v / width)) * std::pow(1.0f - std::fabs(u), 3.0f);
                const float down = std::exp(-(u / width) * (u / width)) * std::pow(1.0f - std::fabs(v), 3.0f);
                alpha = core + 0.8f * (across + down);
            } else if (shape == "spark") {
                // A tight core over a halo twice as wide. At the centre they add up to 1.7, so the
                // clamp below leaves a solid middle at full opacity.
                alpha = 1.4f * std::exp(-3.0f * (d / radius) * (d / radius)) +
                        0.3f * std::exp(-(d / (2 * radius)) * (d / (2 * radius)));
            } else if (shape == "smoke") {
                // The offset of 4 puts the first octave between 2 and 6 on the lattice; the
                // doubled coordinates of later octaves may pass 16 and wrap.
                const float n = noise(u * 2.0f + 4.0f, v * 2.0f + 4.0f);
                // The noise varies the opacity between 45% and 100% of the round fade, so the
                // cloud looks uneven without gaps in its middle.
                alpha = (1.0f - SmoothStep(0.2f, radius, d)) * (0.45f + 0.55f * n);
                value = grey * (0.85f + 0.15f * n);
            } else {
                return r.Fail("shape", "glow, ring, sparkle, spark or smoke");
            }
            // Several shapes add terms and can exceed 1, and opacity has no limit of its own, so
            // the clamp is what keeps alpha within a byte.
            alpha = std::clamp(alpha * edge * opacity, 0.0f, 1.0f);
            const auto c = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
            uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = p[1] = p[2] = c;
            p[3] = static_cast<uint8_t>(std::lround(alpha * 255.0f));
        }
    }
    const std::string path = OutputPath(block.path);
    if (!WriteTga32(path, size, pixels)) {
        std::fprintf(stderr, "mkparticles: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// The comparison is case-sensitive, so ".TGA" does not match ".tga". The length test comes first,
// as the subtraction would wrap for a text shorter than the suffix.
bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkparticles EFFECTS OUTDIR\n");
        return 2;
    }
    std::vector<Block> blocks;
    // Read before the current folder changes below, since a relative EFFECTS path refers to the
    // folder the tool was started in.
    if (!ReadBlocks(argv[1], blocks))
        return 1;
    std::error_code error;
    // current_path overwrites the error of this call, which loses nothing: a folder that could not
    // be made cannot be entered either. From there on, block paths are relative to the output
    // folder.
    fs::create_directories(argv[2], error);
    fs::current_path(argv[2], error);
    if (error) {
        std::fprintf(stderr, "mkparticles: cannot use %s\n", argv[2]);
        return 1;
    }
    int systems = 0, sprites = 0;
    for (const Block& block : blocks) {
        // Two dots are refused anywhere in the path, so a name such as "a..b.tga" fails as well as
        // a step to the parent folder.
        if (block.path.empty() || block.path.find("..") != std::string::npos || block.path.front() == '/') {
            std::fprintf(stderr, "mkparticles: line %d: a path inside the content folder\n", block.line);
            return 1;
        }
        // The ending alone chooses the kind of file. The first block that fails ends the run, and
        // files written for earlier blocks stay in place.
        if (EndsWith(block.path, ".psf")) {
            if (!MakeDescription(block))
                return 1;
            ++systems;
        } else if (EndsWith(block.path, ".tga")) {
            if (!MakeSprite(block))
                return 1;
            ++sprites;
        } else {
            std::fprintf(stderr, "mkparticles: [%s]: a .psf or .tga file\n", block.path.c_str());
            return 1;
        }
    }
    std::printf("%s: %d particle systems, %d sprites\n", fs::path(argv[2]).filename().string().c_str(), systems,
                sprites);
    return 0;
}
