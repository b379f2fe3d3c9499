// The ".alf" parser and writer: both vertex record forms, layout, and refused files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/AlfAnimation.h"
#include "support/ModelFixtures.h"

using fixtures::Animation;
using fixtures::Bytes;

namespace {

// Equality is by bytes, so a name must match over its whole array, including what follows the
// terminator, and 0.0f differs from -0.0f. The two list sizes are compared first because the loops
// and memcmp calls below take their lengths from a alone.
bool SameAnimation(const AlfAnimation& a, const AlfAnimation& b)
{
    if (std::memcmp(a.name, b.name, sizeof a.name) != 0 || a.format != b.format || a.vertexCount != b.vertexCount ||
        a.nodeCount != b.nodeCount || a.nodes.size() != b.nodes.size() || a.vertices.size() != b.vertices.size())
        return false;
    for (size_t n = 0; n < a.nodes.size(); ++n) {
        // 64 bytes is one 4 x 4 float matrix. The length comes from a's frames, so equal frame
        // counts have to mean equally long frame lists.
        if (std::memcmp(a.nodes[n].name, b.nodes[n].name, 64) != 0 || a.nodes[n].frameCount != b.nodes[n].frameCount ||
            std::memcmp(a.nodes[n].frames.data(), b.nodes[n].frames.data(), a.nodes[n].frames.size() * 64) != 0)
            return false;
    }
    return std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(AlfVertex)) == 0;
}

} // namespace

// Encodes an animation, checks chosen bytes at offsets worked out by hand, then parses it back.
// The byte checks matter because a writer and a reader sharing the same layout mistake would still
// pass the round trip.
TEST(AlfFile, RoundTripOfBothVertexForms)
{
    for (uint8_t format : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(format);
        auto anim = Animation("walk", 3, 5, 7, format);
        // One odd value off the diagonal shows up swapped rows and columns: m[2][1] is float 2 * 4
        // + 1 = 9, while m[1][2] would be float 6.
        anim->nodes[1].frames[2].m[2][1] = 0.25f;
        const std::vector<uint8_t> bytes = Bytes(*anim);
        const size_t record = format ? 16 : 28;
        // Three nodes of five frames and seven vertices give 68 + 1176 + 112 = 1356 bytes with
        // 16-byte records and 68 + 1176 + 196 = 1440 with 28-byte ones.
        EXPECT_EQ(bytes.size(), 68 + 3 * (72 + 5 * 64) + 7 * record);
        EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "walk");
        EXPECT_EQ(bytes[63], format);
        // The vertex count takes two bytes, low byte first; the node count after it is checked as
        // one byte.
        EXPECT_EQ(bytes[64] | (bytes[65] << 8), 7);
        EXPECT_EQ(bytes[66], 3);
        EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[68]), "node0");
        EXPECT_EQ(bytes[68 + 64], 5);
        // S[row][col] row by row: the first frame's translation column holds k = 0, n = 0;
        // node 1 frame 2 has m[2][1] at float 9 of its matrix.
        const size_t node1 = 68 + 72 + 5 * 64;
        float value = 0.0f;
        // Node 1 starts at 460, so this reads byte 460 + 72 + 128 + 36 = 696. Copying avoids
        // reading a float through a byte pointer.
        std::memcpy(&value, &bytes[node1 + 72 + 2 * 64 + 9 * 4], 4);
        EXPECT_EQ(value, 0.25f);
        const size_t vertices = 68 + 3 * (72 + 5 * 64);
        EXPECT_EQ(bytes[vertices + 2 * record + (format ? 12 : 24)], 2); // vertex 2: node 2

        std::string error;
        auto parsed = ParseAlfData(bytes.data(), bytes.size(), &error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_TRUE(SameAnimation(*parsed, *anim));
    }
}

// Each case damages a fresh copy of one good 660-byte file, in which node 0 starts at 68, node 1
// at 332 and the vertices at 596.
TEST(AlfFile, DamagedFilesAreRefused)
{
    // Two nodes of three frames over four vertices, 16-byte records.
    const std::vector<uint8_t> good = Bytes(*Animation("idle", 2, 3, 4));
    const size_t node0 = 68, node1 = node0 + 72 + 3 * 64, vertices = node1 + 72 + 3 * 64;
    struct Case {
        const char* name;
        size_t cut;       // keep this many bytes (0: all)
        size_t at;        // then write value at this byte (0: nothing)
        uint8_t value;
        const char* reason;
    };
    // The header and vertex cuts stop one byte short, at 67 and 659. Writing 0x80 to the high byte
    // of a frame count of 3 gives 0x8003, which is -32765 as a signed 16-bit number. With two
    // nodes the valid indexes are 0 and 1, so 2 is the first bad one.
    const Case cases[] = {
        {"header cut", 67, 0, 0, "cut short in the header"},
        {"node record cut", node1 + 71, 0, 0, "cut short in the node records"},
        {"frames cut", node1 + 72 + 64, 0, 0, "cut short in the frames"},
        {"vertices cut", vertices + 3 * 16 + 15, 0, 0, "cut short in the vertices"},
        {"no nodes", 0, 66, 0, ""},
        {"node index = NN", 0, vertices + 16 + 12, 2, "vertex 1 names node 2"},
        {"first node without frames", 0, node0 + 64, 0, "node 0 has 0 frames"},
        {"negative frame count", 0, node1 + 65, 0x80, "node 1 has -32765 frames"},
        {"fewer frames than the first node", 0, node1 + 64, 2, ""},
        {"unterminated node name", 0, node0 + 63, 'x', "node 0 has an unterminated name"},
        {"unterminated animation name", 0, 62, 'x', "unterminated animation name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        if (c.cut)
            bytes.resize(c.cut);
        if (c.at) {
            // The value 'x' stands for filling a whole name, since one changed byte could leave an
            // earlier terminator in place. The animation name fills bytes 0 to 62 and spares the
            // format in byte 63; a node name fills all 64.
            if (c.value == 'x')
                std::memset(&bytes[c.at - (c.at == 62 ? 62 : 63)], 'x', c.at == 62 ? 63 : 64);
            else
                bytes[c.at] = c.value;
        }
        std::string error;
        EXPECT_FALSE(ParseAlfData(bytes.data(), bytes.size(), &error));
        // A case without a reason only asks for some message, not its wording.
        if (*c.reason)
            EXPECT_EQ(error, c.reason);
        else
            EXPECT_FALSE(error.empty());
    }
}

TEST(AlfFile, WriterKeepsOneFrameCountAndAPlainLastRow)
{
    auto unequal = Animation("a", 2, 3, 2);
    // Count and list grow together, so node 1 is consistent in itself and differs only from node
    // 0.
    unequal->nodes[1].frameCount = 4;
    unequal->nodes[1].frames.push_back(Matrix4::Identity());
    auto lastRow = Animation("a", 2, 3, 2);
    lastRow->nodes[0].frames[1].m[3][0] = 1.0f;
    auto counts = Animation("a", 2, 3, 2);
    // Only the stored count changes; the vertex list keeps its length, so the two disagree.
    counts->vertexCount = 3;
    for (AlfAnimation* anim : {unequal.get(), lastRow.get(), counts.get()}) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(EncodeAlf(*anim, bytes, error));
        EXPECT_FALSE(error.empty());
    }
    // The reader takes more frames than the first node has; posing uses the first's count.
    std::vector<uint8_t> bytes = Bytes(*Animation("a", 2, 3, 2));
    // The header and node 0 with its three frames, bytes 0 to 331, are kept as they are.
    std::vector<uint8_t> longer(bytes.begin(), bytes.begin() + 68 + 72 + 3 * 64);
    std::vector<uint8_t> node1(bytes.begin() + 68 + 72 + 3 * 64, bytes.begin() + 68 + 2 * (72 + 3 * 64));
    // This is the low byte of node 1's frame count; the high byte stays 0.
    node1[64] = 4;
    node1.insert(node1.end(), node1.end() - 64, node1.end());
    longer.insert(longer.end(), node1.begin(), node1.end());
    longer.insert(longer.end(), bytes.begin() + 68 + 2 * (72 + 3 * 64), bytes.end());
    std::string error;
    auto parsed = ParseAlfData(longer.data(), longer.size(), &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->nodes[1].frameCount, 4);
}
