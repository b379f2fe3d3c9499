/*
 * Turns shader text into the token stream that the parsers in ShaderTokens.cpp read, one statement
 * per line. AssembleShader cuts the text into comment-free lines, takes the version from the first
 * non-empty one, and then looks up each mnemonic, splits its operands and writes an operation
 * token followed by the operand tokens. An operand passes through ParseOperand into an Operand and
 * from there through DestToken or SourceToken into 32 bits. Register ranges are left to
 * ParseVertexShader or ParsePixelShader, which run over the finished tokens. The first fault ends
 * the work with an empty token list.
 */
#include "platform/gfx/ShaderAssembler.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/gfx/ShaderTokens.h"

namespace platform::gfx {
namespace {

struct Mnemonic {
    const char* name;
    ShaderOp op;
    // Operands after the destination; for def, the four numbers. AssembleShader expects one more
    // than this, except for nop, which has no destination: mad takes 3 + 1 = 4 operands.
    int sources;
};

// The counts must agree with those ShaderTokens.cpp uses, because AssembleShader reads its output
// back through those parsers: a count that differs would make them take an operand for an
// instruction, or the reverse. Names are compared whole, so exp and expp cannot be confused and
// the order is free.
const Mnemonic kMnemonics[] = {{"nop", ShaderOp::Nop, 0}, {"mov", ShaderOp::Mov, 1}, {"add", ShaderOp::Add, 2},
    {"sub", ShaderOp::Sub, 2}, {"mad", ShaderOp::Mad, 3}, {"mul", ShaderOp::Mul, 2}, {"rcp", ShaderOp::Rcp, 1},
    {"rsq", ShaderOp::Rsq, 1}, {"dp3", ShaderOp::Dp3, 2}, {"dp4", ShaderOp::Dp4, 2}, {"min", ShaderOp::Min, 2},
    {"max", ShaderOp::Max, 2}, {"slt", ShaderOp::Slt, 2}, {"sge", ShaderOp::Sge, 2}, {"exp", ShaderOp::Exp, 1},
    {"log", ShaderOp::Log, 1}, {"lit", ShaderOp::Lit, 1}, {"dst", ShaderOp::Dst, 2}, {"frc", ShaderOp::Frc, 1},
    {"m4x4", ShaderOp::M4x4, 2}, {"m4x3", ShaderOp::M4x3, 2}, {"m3x4", ShaderOp::M3x4, 2},
    {"m3x3", ShaderOp::M3x3, 2}, {"m3x2", ShaderOp::M3x2, 2}, {"expp", ShaderOp::ExpP, 1},
    {"logp", ShaderOp::LogP, 1}, {"def", ShaderOp::Def, 4}, {"tex", ShaderOp::Tex, 0},
    {"texbem", ShaderOp::TexBem, 1}, {"lrp", ShaderOp::Lrp, 3}};

std::string Lower(std::string s)
{
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char can hold for bytes above 127.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// Text without comments, one statement per line (line numbers kept).
std::vector<std::string> SplitLines(const char* text, size_t size)
{
    // Starts with one empty line, so the result has at least one entry and lines.size() - 1 is
    // valid in AssembleShader even for empty text.
    std::vector<std::string> lines(1);
    bool block = false;
    for (size_t i = 0; i < size && text[i]; ++i) {
        char c = text[i];
        if (block) {
            if (c == '*' && i + 1 < size && text[i + 1] == '/') {
                block = false;
                ++i;
            } else if (c == '\n') {
                // Line breaks inside a block comment still open a new line, which keeps the
                // numbers in error messages equal to those of the source.
                lines.emplace_back();
            }
            continue;
        }
        if (c == '/' && i + 1 < size && text[i + 1] == '*') {
            block = true;
            // Steps over the star, so that a slash right after it cannot pair with it and close
            // the comment just opened.
            ++i;
            continue;
        }
        if (c == ';' || (c == '/' && i + 1 < size && text[i + 1] == '/')) {
            while (i < size && text[i] && text[i] != '\n')
                ++i;
            if (i < size && text[i] == '\n')
                lines.emplace_back();
            continue;
        }
        if (c == '\n')
            lines.emplace_back();
        else if (c != '\r')
            lines.back() += c;
    }
    return lines;
}

bool ParseUint(const std::string& s, uint32_t& out)
{
    if (s.empty())
        return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // Both tests are needed: the first refuses a missing digit or a value beyond 32 bits, the
    // second refuses trailing text, as in "12ab". A minus sign is not accepted for an unsigned
    // type.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseFloat(const std::string& s, float& out)
{
    std::string t = Trim(s);
    if (!t.empty() && t.back() == 'f')
        t.pop_back();
    if (t.empty())
        return false;
    const char* begin = t.data();
    // from_chars takes a minus sign but no plus, so the plus is skipped by hand. It ignores the
    // locale, so the decimal mark is a point everywhere.
    if (*begin == '+')
        ++begin;
    auto r = std::from_chars(begin, t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

int ComponentIndex(char c)
{
    switch (c) {
    case 'x':
    case 'r': return 0;
    case 'y':
    case 'g': return 1;
    case 'z':
    case 'b': return 2;
    case 'w':
    case 'a': return 3;
    default: return -1;
    }
}

// One operand taken apart, before its role is known: the suffix stays text because a destination
// reads it as a write mask and a source as a swizzle.
struct Operand {
    ShaderRegister type = ShaderRegister::Temp;
    uint32_t index = 0;
    bool relative = false;
    bool negate = false;
    std::string suffix; // after the dot
};

// A register name with its optional index form; `text` is lower case without sign and
// component suffix.
bool ParseRegister(const std::string& text, bool pixel, Operand& out, std::string& error)
{
    auto number = [&](const std::string& digits, uint32_t& value) {
        if (!ParseUint(digits, value)) {
            error = "bad register number in '" + text + "'";
            return false;
        }
        return true;
    };
    if (text == "opos") {
        out.type = ShaderRegister::RastOut;
        out.index = kRastOutPosition;
        return true;
    }
    if (text == "ofog") {
        out.type = ShaderRegister::RastOut;
        out.index = kRastOutFog;
        return true;
    }
    if (text == "opts") {
        out.type = ShaderRegister::RastOut;
        out.index = kRastOutPointSize;
        return true;
    }
    if (text.rfind("od", 0) == 0) {
        out.type = ShaderRegister::AttrOut;
        return number(text.substr(2), out.index);
    }
    if (text.rfind("ot", 0) == 0) {
        out.type = ShaderRegister::TexCoordOut;
        return number(text.substr(2), out.index);
    }
    if (text == "a0") {
        out.type = ShaderRegister::Address;
        out.index = 0;
        return true;
    }
    if (text.empty()) {
        error = "missing register";
        return false;
    }
    char kind = text[0];
    std::string rest = text.substr(1);
    // The bracket form: with blanks removed, "a0.x+5" and "5+a0.x" both leave the offset 5 once
    // a0.x and one plus sign are cut out, and "a0.x" alone gives 0. Without a0.x the bracket holds
    // a plain number, so c[7] equals c7. A negative offset is refused, as ParseUint takes no minus
    // sign.
    if (kind == 'c' && !rest.empty() && rest.front() == '[') {
        if (rest.back() != ']') {
            error = "unclosed '[' in '" + text + "'";
            return false;
        }
        std::string inside;
        for (char c : rest.substr(1, rest.size() - 2))
            if (!std::isspace(static_cast<unsigned char>(c)))
                inside += c;
        out.type = ShaderRegister::Const;
        size_t a0 = inside.find("a0.x");
        if (a0 == std::string::npos)
            return number(inside, out.index);
        out.relative = true;
        std::string offset = inside.substr(0, a0) + inside.substr(a0 + 4);
        if (offset.empty()) {
            out.index = 0;
            return true;
        }
        if (offset.front() == '+')
            offset.erase(0, 1);
        else if (offset.back() == '+')
            offset.pop_back();
        return number(offset, out.index);
    }
    switch (kind) {
    case 'r': out.type = ShaderRegister::Temp; break;
    case 'v': out.type = ShaderRegister::Input; break;
    case 'c': out.type = ShaderRegister::Const; break;
    case 't':
        if (pixel) {
            out.type = kShaderTexture;
            break;
        }
        [[fallthrough]];
    default: error = "unknown register '" + text + "'"; return false;
    }
    return number(rest, out.index);
}

bool ParseOperand(std::string text, bool pixel, Operand& out, std::string& error)
{
    text = Lower(Trim(text));
    out = Operand{};
    if (!text.empty() && text[0] == '-') {
        out.negate = true;
        text = Trim(text.substr(1));
    }
    // The component suffix follows the last '.' outside brackets.
    size_t close = text.rfind(']');
    size_t dot = text.rfind('.');
    // In "c[a0.x + 5]" the last dot lies before the closing bracket and belongs to a0.x, so no
    // suffix is cut; in "c[a0.x + 5].xy" it lies after it and the suffix is "xy".
    if (dot != std::string::npos && (close == std::string::npos || dot > close)) {
        out.suffix = text.substr(dot + 1);
        text = text.substr(0, dot);
    }
    return ParseRegister(Trim(text), pixel, out, error);
}

uint32_t RegisterBits(const Operand& o)
{
    return kShaderParamBit | (static_cast<uint32_t>(o.type) << kShaderRegTypeShift) | (o.index & kShaderRegNumberMask) |
           (o.relative ? kShaderRelativeBit : 0);
}

bool DestToken(const Operand& o, uint32_t& token, std::string& error)
{
    if (o.negate) {
        error = "a destination cannot be negated";
        return false;
    }
    uint32_t mask = 0;
    if (o.suffix.empty()) {
        mask = 0xF;
    } else {
        // Starting at -1 lets one test refuse three things: an unknown letter, whose index is -1,
        // a repeated letter, and letters out of order. "xz" gives 1 | 4 = 5, while "yx" fails
        // because 0 is not above 1.
        int last = -1;
        for (char c : o.suffix) {
            int i = ComponentIndex(c);
            if (i <= last) {
                error = "bad write mask '." + o.suffix + "'";
                return false;
            }
            last = i;
            mask |= 1u << i;
        }
    }
    token = RegisterBits(o) | (mask << kShaderWriteMaskShift);
    return true;
}

bool SourceToken(const Operand& o, uint32_t& token, std::string& error)
{
    uint32_t swizzle = kShaderSwizzleIdentity;
    if (!o.suffix.empty()) {
        if (o.suffix.size() > 4) {
            error = "bad swizzle '." + o.suffix + "'";
            return false;
        }
        int components[4];
        for (size_t i = 0; i < 4; ++i) {
            // A short suffix repeats its last letter: "x" reads as xxxx and "xy" as xyyy, which
            // packs two bits per component, lowest first, into 0 + 4 + 16 + 64 = 0x54.
            char c = o.suffix[std::min(i, o.suffix.size() - 1)];
            components[i] = ComponentIndex(c);
            if (components[i] < 0) {
                error = "bad swizzle '." + o.suffix + "'";
                return false;
            }
        }
        swizzle = 0;
        for (int i = 0; i < 4; ++i)
            swizzle |= static_cast<uint32_t>(components[i]) << (2 * i);
    }
    token = RegisterBits(o) | (swizzle << kShaderSwizzleShift) |
            (o.negate ? (kShaderSrcModNegate << kShaderSrcModShift) : 0);
    return true;
}

std::vector<std::string> SplitOperands(const std::string& text)
{
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    for (char c : text) {
        if (c == '[')
            ++depth;
        else if (c == ']')
            --depth;
        if (c == ',' && depth == 0) {
            parts.push_back(Trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // An empty text gives no parts, which is what nop needs, whereas a trailing comma leaves an
    // empty last part: "mov r0," has two operands and then fails with a missing register.
    if (!Trim(current).empty() || !parts.empty())
        parts.push_back(Trim(current));
    return parts;
}

} // namespace

Result AssembleShader(const char* text, size_t size, uint32_t /*flags*/, std::vector<uint32_t>& tokens,
    std::string* errors)
{
    tokens.clear();
    std::string error;
    // Counts lines from one for the reader and empties the tokens, so a failed call hands back no
    // partial shader. `errors` is written here alone and keeps its old content on success.
    auto fail = [&](size_t line, const std::string& what) {
        if (errors)
            *errors = "line " + std::to_string(line + 1) + ": " + what;
        tokens.clear();
        return kErrInvalidCall;
    };
    if (!text)
        return fail(0, "no text");
    std::vector<std::string> lines = SplitLines(text, size);
    bool haveVersion = false, pixel = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        std::string line = Trim(lines[n]);
        if (line.empty())
            continue;
        size_t space = line.find_first_of(" \t");
        std::string word = Lower(line.substr(0, space));
        std::string rest = space == std::string::npos ? std::string() : Trim(line.substr(space));
        if (!haveVersion) {
            if (word == "vs.1.0" || word == "vs_1_0")
                tokens.push_back(0xFFFE0100u);
            else if (word == "vs.1.1" || word == "vs_1_1")
                tokens.push_back(0xFFFE0101u);
            else if (word == "ps.1.0" || word == "ps_1_0")
                tokens.push_back(0xFFFF0100u);
            else if (word == "ps.1.1" || word == "ps_1_1")
                tokens.push_back(0xFFFF0101u);
            else
                return fail(n, "the shader must start with vs.1.0, vs.1.1, ps.1.0 or ps.1.1");
            pixel = word[0] == 'p';
            haveVersion = true;
            if (!rest.empty())
                return fail(n, "text after the version");
            continue;
        }
        // A pixel shader's result may be clamped: "mad_sat".
        bool saturate = false;
        if (pixel && word.size() > 4 && word.compare(word.size() - 4, 4, "_sat") == 0) {
            saturate = true;
            word.resize(word.size() - 4);
        }
        const Mnemonic* m = nullptr;
        for (const Mnemonic& candidate : kMnemonics)
            if (word == candidate.name)
                m = &candidate;
        if (!m)
            return fail(n, "unknown instruction '" + word + "'");
        std::vector<std::string> parts = SplitOperands(rest);
        // lrp has to be stopped here, because SourceCount in ShaderTokens.cpp knows it and
        // ParseVertexShader would let it pass. Operations a pixel shader lacks, such as dp4, are
        // left to ParsePixelShader.
        if (!pixel && (m->op == ShaderOp::Tex || m->op == ShaderOp::TexBem || m->op == ShaderOp::Lrp))
            return fail(n, "'" + word + "' is a pixel shader instruction");
        size_t expected = m->op == ShaderOp::Nop ? 0 : static_cast<size_t>(m->sources) + 1;
        if (parts.size() != expected)
            return fail(n, "'" + word + "' takes " + std::to_string(expected) + " operands");
        tokens.push_back(static_cast<uint32_t>(m->op));
        if (m->op == ShaderOp::Nop)
            continue;
        Operand dest;
        uint32_t token = 0;
        if (!ParseOperand(parts[0], pixel, dest, error))
            return fail(n, error);
        if (m->op == ShaderOp::Def) {
            // A def names a whole register: with no suffix its mask becomes all four components,
            // and its four values follow as raw float bits, 1.0 as 0x3F800000. With the operation
            // token that makes six tokens, the length ReadDef relies on.
            if (dest.type != ShaderRegister::Const || dest.relative || !dest.suffix.empty())
                return fail(n, "def needs a constant register");
            if (!DestToken(dest, token, error))
                return fail(n, error);
            tokens.push_back(token);
            for (size_t i = 1; i < 5; ++i) {
                float value;
                if (!ParseFloat(parts[i], value))
                    return fail(n, "bad number '" + parts[i] + "'");
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                tokens.push_back(bits);
            }
            continue;
        }
        if (!DestToken(dest, token, error))
            return fail(n, error);
        tokens.push_back(token | (saturate ? kShaderDestSaturate : 0));
        for (size_t i = 1; i < parts.size(); ++i) {
            Operand src;
            if (!ParseOperand(parts[i], pixel, src, error) || !SourceToken(src, token, error))
                return fail(n, error);
            tokens.push_back(token);
        }
    }
    if (!haveVersion)
        return fail(lines.size() - 1, "empty shader");
    tokens.push_back(kShaderEndToken);
    // The result must read back as a valid shader (registers, operand kinds).
    if (pixel) {
        PixelShaderCode code;
        // A fault found here is reported on the last line, because the tokens carry no line
        // numbers. `error` is filled by the parser, and the parsed code itself is dropped.
        if (Failed(ParsePixelShader(tokens.data(), tokens.size(), code, nullptr, &error)))
            return fail(lines.size() - 1, error);
    } else {
        VertexShaderCode code;
        if (Failed(ParseVertexShader(tokens.data(), tokens.size(), code, nullptr, &error)))
            return fail(lines.size() - 1, error);
    }
    return kOk;
}

} // namespace platform::gfx
