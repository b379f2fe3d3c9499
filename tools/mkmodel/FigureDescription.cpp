/*
 * Reads the text description of a jointed figure, one command to a line, into a FigureDesc.
 * ParseFigure drops comments, splits the line into words and gives them to a LineReader, from
 * which ParseLine takes a command with its arguments, passing solids on to ParseSolid. A step that
 * fails leaves its reason in the reader and returns false up the chain, and ParseFigure adds the
 * line number. Names become indices as they are read, so bones and colours must stand above the
 * solids and keys that use them. Lengths are scaled after the last line.
 */
#include "FigureDescription.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <sstream>

namespace modelgen {
namespace {

// Limits of the file formats and of sensible solids.
constexpr int kMaxBones = 255;
constexpr int kMaxNameLength = 63;
constexpr int kMaxFrames = 32767;

// A cursor over the words of one line. A read moves on when the word was good; a failed one leaves
// the cursor there, notes a reason and returns false, so calls can be chained with && and the
// first failure ends the chain.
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
        // from_chars also reads "inf" and "nan", so isfinite is needed to keep them out of the
        // geometry. Comparing ptr with the end refuses words such as "2.5cm".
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
    // Keeps the first reason and ignores later ones, so a precise message from a failed read
    // survives when a caller further up fails with a general one.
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
    } kPatterns[] = {{"plain", Pattern::Plain},   {"cloth", Pattern::Cloth},   {"metal", Pattern::Metal},
                     {"stone", Pattern::Stone},   {"skin", Pattern::Skin},     {"wood", Pattern::Wood},
                     {"noise", Pattern::Noise},   {"fur", Pattern::Fur},       {"bone", Pattern::Bone},
                     {"feather", Pattern::Feather}, {"cracks", Pattern::Cracks}, {"spots", Pattern::Spots}};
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

// The name of a part's mirror image: "_l" and "_r" endings swap.
std::string MirrorName(const std::string& name)
{
    // "hand_l" becomes "hand_r" and back; "tail" comes back unchanged, which the bone command uses
    // to tell that a name has no other side.
    if (name.size() >= 2 && name[name.size() - 2] == '_') {
        const char side = name.back();
        if (side == 'l' || side == 'r')
            return name.substr(0, name.size() - 1) + (side == 'l' ? 'r' : 'l');
    }
    return name;
}

// The bone of a part's mirror image: the counterpart when declared, else the bone itself.
int MirrorBone(const FigureDesc& f, int bone)
{
    // A name without a side finds the bone itself. A counterpart declared further down is not
    // found yet, so both sides have to be declared before the line that mirrors.
    const int other = FindByName(f.bones, MirrorName(f.bones[static_cast<size_t>(bone)].name));
    return other >= 0 ? other : bone;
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

bool Positive(LineReader& r, float value)
{
    return value > 0.0f || r.Fail("sizes must be above 0");
}

// Optional trailing words of a solid; allowed lists the ones its kind takes.
bool SolidOptions(LineReader& r, SolidDesc& s, std::initializer_list<const char*> allowed, bool& mirror)
{
    // Options may come in any order, and a repeated one overwrites the earlier value. mirror and
    // jitter are open to every kind, so allowed lists just the others.
    while (!r.Done()) {
        std::string option;
        r.Word(option);
        bool known = option == "mirror" || option == "jitter";
        for (const char* name : allowed)
            known = known || option == name;
        if (!known)
            return r.Fail("unknown option '" + option + "'");
        bool ok = true;
        if (option == "mirror") {
            mirror = true;
        } else if (option == "segments") {
            ok = r.Integer(s.segments, 3, 64);
        } else if (option == "rings") {
            ok = r.Integer(s.rings, 1, 64);
        } else if (option == "div") {
            ok = r.Integer(s.divisions, 1, 16);
        } else if (option == "taper") {
            ok = r.Number(s.taperX) && r.Number(s.taperZ) && Positive(r, s.taperX) && Positive(r, s.taperZ);
        } else if (option == "rot") {
            ok = r.Vector(s.rotation);
        } else if (option == "ellipse") {
            ok = r.Number(s.ellipseX) && r.Number(s.ellipseZ) && Positive(r, s.ellipseX) && Positive(r, s.ellipseZ);
        } else if (option == "arc") {
            ok = r.Number(s.arcFrom) && r.Number(s.arcTo);
            // -90 to 90 passes, while 90 to -90 and an empty arc do not; a full turn, 0 to 360, is
            // the widest.
            if (ok && !(s.arcTo > s.arcFrom && s.arcTo - s.arcFrom <= 360.0f))
                return r.Fail("an arc runs up by at most 360 degrees");
        } else if (option == "jitter") {
            ok = r.Number(s.jitter) && Positive(r, s.jitter);
        } else if (option == "shell") {
            ok = r.Number(s.shell) && Positive(r, s.shell);
        }
        if (!ok)
            return false;
    }
    return true;
}

// Has to know the same words as SolidOptions. NumberList stops at them, so an option missing here
// would be read as a number and fail the line.
bool IsOption(const std::string& word)
{
    static const char* const kOptions[] = {"segments", "rings", "div",  "taper", "rot",
                                           "ellipse",  "arc",   "shell", "mirror", "jitter"};
    for (const char* option : kOptions) {
        if (word == option)
            return true;
    }
    return false;
}

// Numbers up to the first option word.
bool NumberList(LineReader& r, std::vector<float>& out)
{
    // A list of no numbers is accepted here; the callers check length and grouping, once the
    // options behind it have been read.
    while (!r.Done() && !IsOption(r.Peek())) {
        float value = 0.0f;
        if (!r.Number(value))
            return false;
        out.push_back(value);
    }
    return true;
}

// Reads into a local SolidDesc and adds it to the figure at the end, after its checks, so a
// refused solid leaves no trace. The caller must pass mirror as false, since it is set here but
// not cleared.
bool ParseSolid(const std::string& command, LineReader& r, FigureDesc& f, bool& mirror)
{
    SolidDesc s;
    if (command == "box" || command == "sphere") {
        s.kind = command == "box" ? SolidKind::Box : SolidKind::Sphere;
        if (!SolidOwner(r, f, s) || !r.Keyword("center") || !r.Vector(s.center))
            return false;
        if (s.kind == SolidKind::Box) {
            if (!r.Keyword("size") || !r.Vector(s.size) || !SolidOptions(r, s, {"div", "taper", "rot"}, mirror))
                return false;
        } else {
            if (!r.Keyword("radius") || !r.Number(s.size.x))
                return false;
            // One radius makes a ball, three an ellipsoid: "radius 2" gives 2, 2, 2 and "radius 2
            // 3 1" keeps the three. Two radii fail, as the third read meets an option or the end
            // of the line.
            s.size.y = s.size.z = s.size.x;
            if (!r.Done() && !IsOption(r.Peek())) {
                if (!r.Number(s.size.y) || !r.Number(s.size.z))
                    return false;
            }
            s.segments = 12;
            s.rings = 8;
            if (!SolidOptions(r, s, {"segments", "rings", "rot"}, mirror))
                return false;
            // SolidOptions takes rings from 1 up, which suits a cylinder, so the sphere's higher
            // minimum is checked afterwards. The torus does likewise with 3.
            if (s.rings < 2)
                return r.Fail("a sphere needs at least 2 rings");
        }
        if (!Positive(r, s.size.x) || !Positive(r, s.size.y) || !Positive(r, s.size.z))
            return false;
    } else if (command == "cylinder" || command == "cone") {
        s.kind = command == "cylinder" ? SolidKind::Cylinder : SolidKind::Cone;
        if (!SolidOwner(r, f, s) || !r.Keyword("from") || !r.Vector(s.from) || !r.Keyword("to") ||
            !r.Vector(s.to) || !r.Keyword("radius") || !r.Number(s.radius1))
            return false;
        // A cone ends in a point, and a cylinder keeps its radius unless a second one follows.
        // That is why the check below for a radius2 above 0 leaves cones out.
        s.radius2 = s.kind == SolidKind::Cone ? 0.0f : s.radius1;
        if (s.kind == SolidKind::Cylinder && !r.Done() && !IsOption(r.Peek())) {
            if (!r.Number(s.radius2))
                return false;
        }
        const bool cylinder = s.kind == SolidKind::Cylinder;
        const bool options = cylinder ? SolidOptions(r, s, {"segments", "rings"}, mirror)
                                      : SolidOptions(r, s, {"segments"}, mirror);
        if (!options || !Positive(r, s.radius1))
            return false;
        if (cylinder && !Positive(r, s.radius2))
            return false;
        if ((s.to - s.from).Length() <= 0.0f)
            return r.Fail("the axis has no length");
    } else if (command == "lathe") {
        s.kind = SolidKind::Lathe;
        if (!SolidOwner(r, f, s) || !r.Keyword("from") || !r.Vector(s.from) || !r.Keyword("to") ||
            !r.Vector(s.to) || !r.Keyword("profile") || !NumberList(r, s.profile) ||
            !SolidOptions(r, s, {"segments", "ellipse", "arc", "shell"}, mirror))
            return false;
        // Numbers alternate between T and R: "0 1 1 0.5" is radius 1 at T 0 and radius 0.5 at T 1.
        // Equal T values in a row are allowed, which makes a step in the radius; R may be 0.
        if (s.profile.size() < 4 || s.profile.size() % 2 != 0)
            return r.Fail("a profile needs at least two T R pairs");
        for (size_t i = 0; i < s.profile.size(); i += 2) {
            if (s.profile[i + 1] < 0.0f || (i > 0 && s.profile[i] < s.profile[i - 2]))
                return r.Fail("profile T must not fall and R must not be negative");
        }
        if ((s.to - s.from).Length() <= 0.0f)
            return r.Fail("the axis has no length");
    } else if (command == "tube") {
        s.kind = SolidKind::Tube;
        s.segments = 8;
        std::vector<float> numbers;
        if (!SolidOwner(r, f, s) || !r.Keyword("path") || !NumberList(r, numbers) ||
            !SolidOptions(r, s, {"segments"}, mirror))
            return false;
        if (numbers.size() < 8 || numbers.size() % 4 != 0)
            return r.Fail("a path needs at least two X Y Z R points");
        // Four numbers make a point with its radius. The distance is tested against the previous
        // point alone, so a path may come back to an earlier place, but two neighbours need a
        // direction between them. A radius of 0 is allowed.
        for (size_t i = 0; i < numbers.size(); i += 4) {
            const Vec3 p(numbers[i], numbers[i + 1], numbers[i + 2]);
            if (!s.points.empty() && (p - s.points.back()).Length() <= 0.0f)
                return r.Fail("two path points in the same place");
            if (numbers[i + 3] < 0.0f)
                return r.Fail("sizes must not be negative");
            s.points.push_back(p);
            s.radii.push_back(numbers[i + 3]);
        }
    } else if (command == "slab") {
        s.kind = SolidKind::Slab;
        std::vector<float> numbers;
        // A slab keeps its thickness in shell. With nothing in the allowed list, mirror and jitter
        // are the options left to it.
        if (!SolidOwner(r, f, s) || !r.Keyword("thick") || !r.Number(s.shell) || !Positive(r, s.shell) ||
            !r.Keyword("points") || !NumberList(r, numbers) || !SolidOptions(r, s, {}, mirror))
            return false;
        if (numbers.size() < 9 || numbers.size() % 3 != 0)
            return r.Fail("a slab needs at least three X Y Z corners");
        for (size_t i = 0; i < numbers.size(); i += 3)
            s.points.emplace_back(numbers[i], numbers[i + 1], numbers[i + 2]);
    } else { // torus
        // ParseLine passes eight command words and the other seven are handled above, so this is
        // the torus. Here to is a direction, not an end point; it needs a length above 0, but
        // which length is left open.
        s.kind = SolidKind::Torus;
        s.segments = 16;
        s.rings = 8;
        if (!SolidOwner(r, f, s) || !r.Keyword("center") || !r.Vector(s.center) || !r.Keyword("axis") ||
            !r.Vector(s.to) || !r.Keyword("radius") || !r.Number(s.radius1) || !r.Number(s.radius2) ||
            !SolidOptions(r, s, {"segments", "rings", "ellipse"}, mirror) || !Positive(r, s.radius1) ||
            !Positive(r, s.radius2))
            return false;
        if (s.to.Length() <= 0.0f)
            return r.Fail("the axis has no length");
        if (s.rings < 3)
            return r.Fail("a torus needs at least 3 rings");
    }
    f.solids.push_back(s);
    if (mirror) {
        // The copy has the coordinates as they were written; the flag tells that it is a mirror
        // image, and the bone is swapped. This differs from bones and keys, whose mirrored values
        // are worked out at once.
        s.mirror = true;
        s.bone = MirrorBone(f, s.bone);
        f.solids.push_back(s);
    }
    return true;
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
    if (command == "scale")
        return r.Number(f.scale) && Positive(r, f.scale);
    if (command == "bone") {
        BoneDesc bone;
        std::string parent;
        if (!r.Word(bone.name) || !ValidName(r, bone.name) || !r.Word(parent) || !r.Keyword("pivot") ||
            !r.Vector(bone.pivot))
            return false;
        bool mirror = false;
        if (!r.Done()) {
            if (!r.Keyword("mirror"))
                return false;
            mirror = true;
        }
        std::vector<BoneDesc> add{bone};
        if (mirror) {
            // Without a side ending both bones would have the same name.
            if (MirrorName(bone.name) == bone.name)
                return r.Fail("a mirrored bone's name ends in _l or _r");
            BoneDesc other = bone;
            other.name = MirrorName(bone.name);
            // The figure's mirror plane is x = 0.
            other.pivot.x = -bone.pivot.x;
            add.push_back(other);
        }
        for (size_t i = 0; i < add.size(); ++i) {
            BoneDesc& b = add[i];
            if (FindByName(f.bones, b.name) >= 0)
                return r.Fail("bone '" + b.name + "' declared twice");
            if (parent != "-") {
                // For a mirrored hand_l with parent arm_l, the second bone, hand_r, looks for
                // arm_r; if that is not declared, it hangs from arm_l. A parent such as "spine"
                // mirrors to itself and serves both.
                b.parent = FindByName(f.bones, i == 0 ? parent : MirrorName(parent));
                if (b.parent < 0 && i > 0)
                    b.parent = FindByName(f.bones, parent);
                // Since parents are found among the bones already added, a parent has a lower
                // index than its children and loops cannot form.
                if (b.parent < 0)
                    return r.Fail("parent '" + parent + "' is not declared before");
            }
            if (f.bones.size() >= kMaxBones)
                return r.Fail("more than 255 bones");
            f.bones.push_back(b);
        }
        return true;
    }
    if (command == "colour") {
        ColourDesc colour;
        int rgb[3];
        if (!r.Word(colour.name) || !r.Integer(rgb[0], 0, 255) || !r.Integer(rgb[1], 0, 255) ||
            !r.Integer(rgb[2], 0, 255))
            return false;
        // accent starts as the main colour, so a pattern works without an accent on the line.
        for (int i = 0; i < 3; ++i)
            colour.rgb[i] = colour.accent[i] = static_cast<uint8_t>(rgb[i]);
        if (!r.Done() && r.Peek() != "accent") {
            std::string pattern;
            r.Word(pattern);
            if (!ParsePattern(pattern, colour.pattern))
                return r.Fail("unknown pattern '" + pattern + "'");
        }
        if (!r.Done()) {
            if (!r.Keyword("accent") || !r.Integer(rgb[0], 0, 255) || !r.Integer(rgb[1], 0, 255) ||
                !r.Integer(rgb[2], 0, 255))
                return false;
            for (int i = 0; i < 3; ++i)
                colour.accent[i] = static_cast<uint8_t>(rgb[i]);
        }
        if (FindByName(f.colours, colour.name) >= 0)
            return r.Fail("colour '" + colour.name + "' declared twice");
        f.colours.push_back(colour);
        return true;
    }
    if (command == "box" || command == "sphere" || command == "cylinder" || command == "cone" ||
        command == "lathe" || command == "tube" || command == "slab" || command == "torus") {
        bool mirror = false;
        return ParseSolid(command, r, f, mirror);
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
        while (!r.Done()) {
            std::string option;
            r.Word(option);
            if (option == "loop")
                anim.loop = true;
            else if (option == "smooth")
                anim.smooth = true;
            else
                return r.Fail("expected 'loop' or 'smooth'");
        }
        if (FindByName(f.anims, anim.name) >= 0)
            return r.Fail("animation '" + anim.name + "' declared twice");
        f.anims.push_back(anim);
        return true;
    }
    if (command == "key") {
        if (f.anims.empty())
            return r.Fail("a key before any animation");
        // Keys carry no animation name and belong to the one declared last, so they have to follow
        // their anim line before the next one.
        AnimDesc& anim = f.anims.back();
        KeyDesc key;
        std::string bone;
        // Both ends count: an animation of 30 frames takes keys from 0 to 30.
        if (!r.Integer(key.frame, 0, anim.frames) || !r.Word(bone))
            return false;
        key.bone = FindByName(f.bones, bone);
        if (key.bone < 0)
            return r.Fail("unknown bone '" + bone + "'");
        bool mirror = false;
        while (!r.Done()) {
            std::string channel;
            r.Word(channel);
            // When the word fits but its numbers do not, the condition is false and control falls
            // through to the last else. Its general message is dropped there, as Fail keeps the
            // one from the bad number.
            if (channel == "rot" && r.Vector(key.rotation)) {
                key.hasRotation = true;
            } else if (channel == "move" && r.Vector(key.move)) {
                key.hasMove = true;
            } else if (channel == "scale" && r.Number(key.scale.x)) {
                key.scale.y = key.scale.z = key.scale.x;
                // One number scales evenly, and a channel word or the end of the line shows that
                // it stands alone; otherwise two more must follow.
                if (!r.Done() && r.Peek() != "rot" && r.Peek() != "move" && r.Peek() != "mirror" &&
                    (!r.Number(key.scale.y) || !r.Number(key.scale.z)))
                    return false;
                if (!Positive(r, key.scale.x) || !Positive(r, key.scale.y) || !Positive(r, key.scale.z))
                    return false;
                key.hasScale = true;
            } else if (channel == "mirror") {
                mirror = true;
            } else {
                return r.Fail("expected 'rot X Y Z', 'move X Y Z', 'scale S' or 'mirror'");
            }
        }
        anim.keys.push_back(key);
        if (mirror) {
            key.bone = MirrorBone(f, key.bone);
            // Mirroring at x = 0 keeps the turn about x and reverses those about y and z: 10 20 30
            // becomes 10 -20 -30. Of a move, x alone changes sign, and the scale stays.
            key.rotation = Vec3(key.rotation.x, -key.rotation.y, -key.rotation.z);
            key.move.x = -key.move.x;
            anim.keys.push_back(key);
        }
        return true;
    }
    return r.Fail("unknown command '" + command + "'");
}

// Every length of the figure times factor; angles, shares and proportions stay.
void ScaleLengths(FigureDesc& f, float factor)
{
    // Mirrored bones, solids and keys are entries of their own by now, so the loops reach them
    // without special treatment.
    for (BoneDesc& b : f.bones)
        b.pivot *= factor;
    for (SolidDesc& s : f.solids) {
        s.center *= factor;
        s.size *= factor;
        s.from *= factor;
        if (s.kind != SolidKind::Torus)
            s.to *= factor; // a torus keeps its axis direction there
        s.radius1 *= factor;
        s.radius2 *= factor;
        // R values stand at the odd places and are lengths; the T values between them are left
        // alone. {0, 1, 1, 0.5} times 2 gives {0, 2, 1, 1}.
        for (size_t i = 1; i < s.profile.size(); i += 2)
            s.profile[i] *= factor;
        s.shell *= factor;
        s.jitter *= factor;
        for (Vec3& p : s.points)
            p *= factor;
        for (float& r : s.radii)
            r *= factor;
    }
    for (HelperDesc& h : f.helpers)
        h.position *= factor;
    for (AnimDesc& a : f.anims) {
        for (KeyDesc& k : a.keys)
            k.move *= factor;
    }
}

} // namespace

// Starts from a fresh FigureDesc, so earlier contents are lost. error is set on failure alone, and
// figure then holds what had been read until that point.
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
        // Either the command failed, which leaves a reason, or it succeeded with words to spare,
        // which leaves none; the empty reason picks the message.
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
    // Has to wait until the end: the scale line may stand anywhere, and lengths read before and
    // after it are to be treated alike. Running it twice would scale twice.
    if (figure.scale != 1.0f)
        ScaleLengths(figure, figure.scale);
    return true;
}

} // namespace modelgen
