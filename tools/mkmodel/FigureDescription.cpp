#include "FigureDescription.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace modelgen {
namespace {

// Limits of the file formats and of sensible solids.
constexpr int kMaxBones = 255;
constexpr int kMaxNameLength = 63;
constexpr int kMaxFrames = 32767;

class LineReader {
public:
    explicit LineReader(std::vector<std::string> words) : m_words(std::move(words)) {}

    bool Done() const { return m_next >= m_words.size(); }
    const std::string& Peek() const { return m_words[m_next]; }
    bool Word(std::string& out)
    {
        if (Done())
            return Fail("missing word");
        out = m_words[m_next++];
        return true;
    }
    bool Keyword(const char* expected)
    {
        if (Done() || m_words[m_next] != expected)
            return Fail(std::string("expected '") + expected + "'");
        ++m_next;
        return true;
    }
    bool Number(float& out)
    {
        if (Done())
            return Fail("missing number");
        const std::string& w = m_words[m_next];
        const auto result = std::from_chars(w.data(), w.data() + w.size(), out);
        if (result.ec != std::errc() || result.ptr != w.data() + w.size() || !std::isfinite(out))
            return Fail("bad number '" + w + "'");
        ++m_next;
        return true;
    }
    bool Integer(int& out, int low, int high)
    {
        if (Done())
            return Fail("missing number");
        const std::string& w = m_words[m_next];
        const auto result = std::from_chars(w.data(), w.data() + w.size(), out);
        if (result.ec != std::errc() || result.ptr != w.data() + w.size() || out < low || out > high)
            return Fail("bad number '" + w + "' (" + std::to_string(low) + ".." + std::to_string(high) + ")");
        ++m_next;
        return true;
    }
    bool Vector(Vec3& out) { return Number(out.x) && Number(out.y) && Number(out.z); }
    bool Fail(const std::string& reason)
    {
        if (m_error.empty())
            m_error = reason;
        return false;
    }
    const std::string& Error() const { return m_error; }

private:
    std::vector<std::string> m_words;
    std::size_t m_next = 0;
    std::string m_error;
};

template <class T>
int FindByName(const std::vector<T>& items, const std::string& name)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

bool ParsePattern(const std::string& word, Pattern& pattern)
{
    static const struct {
        const char* name;
        Pattern pattern;
    } kPatterns[] = {{"plain", Pattern::Plain}, {"cloth", Pattern::Cloth}, {"metal", Pattern::Metal},
                     {"stone", Pattern::Stone}, {"skin", Pattern::Skin},   {"wood", Pattern::Wood},
                     {"noise", Pattern::Noise}};
    for (const auto& entry : kPatterns) {
        if (word == entry.name) {
            pattern = entry.pattern;
            return true;
        }
    }
    return false;
}

bool ValidName(LineReader& r, const std::string& name)
{
    if (name.empty() || name.size() > kMaxNameLength)
        return r.Fail("name '" + name + "' is empty or longer than 63 characters");
    return true;
}

// The bone and colour every solid starts with.
bool SolidOwner(LineReader& r, const FigureDesc& f, SolidDesc& s)
{
    std::string bone, colour;
    if (!r.Word(bone) || !r.Word(colour))
        return false;
    s.bone = FindByName(f.bones, bone);
    s.colour = FindByName(f.colours, colour);
    if (s.bone < 0)
        return r.Fail("unknown bone '" + bone + "'");
    if (s.colour < 0)
        return r.Fail("unknown colour '" + colour + "'");
    return true;
}

// Optional trailing "segments N", "rings N", "div N".
bool SolidOptions(LineReader& r, SolidDesc& s, bool segments, bool rings, bool divisions)
{
    while (!r.Done()) {
        std::string option;
        r.Word(option);
        if (segments && option == "segments") {
            if (!r.Integer(s.segments, 3, 64))
                return false;
        } else if (rings && option == "rings") {
            if (!r.Integer(s.rings, 1, 64))
                return false;
        } else if (divisions && option == "div") {
            if (!r.Integer(s.divisions, 1, 16))
                return false;
        } else {
            return r.Fail("unknown option '" + option + "'");
        }
    }
    return true;
}

bool Positive(LineReader& r, float value)
{
    return value > 0.0f || r.Fail("sizes must be above 0");
}

bool ParseLine(LineReader& r, FigureDesc& f)
{
    std::string command;
    r.Word(command);
    if (command == "figure") {
        return r.Word(f.name) && ValidName(r, f.name);
    }
    if (command == "texture")
        return r.Integer(f.textureSize, 16, 1024);
    if (command == "lod-divisor")
        return r.Integer(f.lodDivisor, 1, 0xFFFF);
    if (command == "bone") {
        BoneDesc bone;
        std::string parent;
        if (!r.Word(bone.name) || !ValidName(r, bone.name) || !r.Word(parent) || !r.Keyword("pivot") ||
            !r.Vector(bone.pivot))
            return false;
        if (FindByName(f.bones, bone.name) >= 0)
            return r.Fail("bone '" + bone.name + "' declared twice");
        if (parent != "-") {
            bone.parent = FindByName(f.bones, parent);
            if (bone.parent < 0)
                return r.Fail("parent '" + parent + "' is not declared before");
        }
        if (f.bones.size() >= kMaxBones)
            return r.Fail("more than 255 bones");
        f.bones.push_back(bone);
        return true;
    }
    if (command == "colour") {
        ColourDesc colour;
        int rgb[3];
        if (!r.Word(colour.name) || !r.Integer(rgb[0], 0, 255) || !r.Integer(rgb[1], 0, 255) ||
            !r.Integer(rgb[2], 0, 255))
            return false;
        for (int i = 0; i < 3; ++i)
            colour.rgb[i] = static_cast<uint8_t>(rgb[i]);
        if (!r.Done()) {
            std::string pattern;
            r.Word(pattern);
            if (!ParsePattern(pattern, colour.pattern))
                return r.Fail("unknown pattern '" + pattern + "'");
        }
        if (FindByName(f.colours, colour.name) >= 0)
            return r.Fail("colour '" + colour.name + "' declared twice");
        f.colours.push_back(colour);
        return true;
    }
    if (command == "box" || command == "sphere") {
        SolidDesc s;
        s.kind = command == "box" ? SolidKind::Box : SolidKind::Sphere;
        if (!SolidOwner(r, f, s) || !r.Keyword("center") || !r.Vector(s.center))
            return false;
        if (s.kind == SolidKind::Box) {
            if (!r.Keyword("size") || !r.Vector(s.size) || !SolidOptions(r, s, false, false, true))
                return false;
        } else {
            if (!r.Keyword("radius") || !r.Number(s.size.x))
                return false;
            s.size.y = s.size.z = s.size.x;
            if (!r.Done() && r.Peek() != "segments" && r.Peek() != "rings") {
                if (!r.Number(s.size.y) || !r.Number(s.size.z))
                    return false;
            }
            s.segments = 12;
            s.rings = 8;
            if (!SolidOptions(r, s, true, true, false))
                return false;
            if (s.rings < 2)
                return r.Fail("a sphere needs at least 2 rings");
        }
        if (!Positive(r, s.size.x) || !Positive(r, s.size.y) || !Positive(r, s.size.z))
            return false;
        f.solids.push_back(s);
        return true;
    }
    if (command == "cylinder" || command == "cone") {
        SolidDesc s;
        s.kind = command == "cylinder" ? SolidKind::Cylinder : SolidKind::Cone;
        if (!SolidOwner(r, f, s) || !r.Keyword("from") || !r.Vector(s.from) || !r.Keyword("to") ||
            !r.Vector(s.to) || !r.Keyword("radius") || !r.Number(s.radius1))
            return false;
        s.radius2 = s.kind == SolidKind::Cone ? 0.0f : s.radius1;
        if (s.kind == SolidKind::Cylinder && !r.Done() && r.Peek() != "segments" && r.Peek() != "rings") {
            if (!r.Number(s.radius2))
                return false;
        }
        if (!SolidOptions(r, s, true, s.kind == SolidKind::Cylinder, false) || !Positive(r, s.radius1))
            return false;
        if (s.kind == SolidKind::Cylinder && !Positive(r, s.radius2))
            return false;
        if ((s.to - s.from).Length() <= 0.0f)
            return r.Fail("the axis has no length");
        f.solids.push_back(s);
        return true;
    }
    if (command == "helper") {
        HelperDesc helper;
        if (!r.Word(helper.name) || !ValidName(r, helper.name) || !r.Vector(helper.position))
            return false;
        if (f.helpers.size() >= 255)
            return r.Fail("more than 255 helpers");
        f.helpers.push_back(helper);
        return true;
    }
    if (command == "anim") {
        AnimDesc anim;
        if (!r.Word(anim.name) || !ValidName(r, anim.name) || !r.Keyword("frames") ||
            !r.Integer(anim.frames, 1, kMaxFrames))
            return false;
        if (!r.Done()) {
            if (!r.Keyword("loop"))
                return false;
            anim.loop = true;
        }
        if (FindByName(f.anims, anim.name) >= 0)
            return r.Fail("animation '" + anim.name + "' declared twice");
        f.anims.push_back(anim);
        return true;
    }
    if (command == "key") {
        if (f.anims.empty())
            return r.Fail("a key before any animation");
        AnimDesc& anim = f.anims.back();
        KeyDesc key;
        std::string bone;
        if (!r.Integer(key.frame, 0, anim.frames) || !r.Word(bone))
            return false;
        key.bone = FindByName(f.bones, bone);
        if (key.bone < 0)
            return r.Fail("unknown bone '" + bone + "'");
        while (!r.Done()) {
            std::string channel;
            r.Word(channel);
            if (channel == "rot" && r.Vector(key.rotation)) {
                key.hasRotation = true;
            } else if (channel == "move" && r.Vector(key.move)) {
                key.hasMove = true;
            } else {
                return r.Fail("expected 'rot X Y Z' or 'move X Y Z'");
            }
        }
        anim.keys.push_back(key);
        return true;
    }
    return r.Fail("unknown command '" + command + "'");
}

} // namespace

bool ParseFigure(std::istream& in, FigureDesc& figure, std::string& error)
{
    figure = FigureDesc();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> split;
        for (std::string w; words >> w;)
            split.push_back(w);
        if (split.empty())
            continue;
        LineReader reader(std::move(split));
        if (!ParseLine(reader, figure) || !reader.Done()) {
            error = "line " + std::to_string(number) + ": " +
                    (reader.Error().empty() ? std::string("unexpected words at the end") : reader.Error());
            return false;
        }
    }
    if (figure.name.empty()) {
        error = "no 'figure' line";
        return false;
    }
    if (figure.bones.empty() || figure.colours.empty() || figure.solids.empty()) {
        error = "a figure needs bones, colours and solids";
        return false;
    }
    return true;
}

} // namespace modelgen
