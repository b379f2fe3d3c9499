#pragma once
#include "core/Maths.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A node of a parsed ".alf" vertex animation: its 72-byte record's fields and its
// frame matrices as stored in the file (S[row][col], not yet in the engine's axes).
struct AlfNode {
    char name[64] = {};
    int16_t frameCount = 0;
    uint8_t reserved[6] = {};
    std::vector<Matrix4> frames;
};

// A vertex in the 16-byte record form: position and the index of its node.
struct AlfVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint8_t node = 0;
    uint8_t reserved[3] = {};
};
static_assert(sizeof(AlfVertex) == 16, "AlfVertex is the 16-byte vertex record");

// A parsed animation: the 68-byte header's fields, its nodes and its vertices.
struct AlfAnimation {
    char name[63] = {};
    uint8_t format = 0;       // non-zero: 16-byte vertex records in the file, 0: 28-byte
    uint16_t vertexCount = 0; // equals vertices.size()
    uint8_t nodeCount = 0;    // equals nodes.size()
    uint8_t reserved = 0;
    std::vector<AlfNode> nodes;
    std::vector<AlfVertex> vertices;
};

// A zeroed animation with nodeCount nodes and vertexCount vertices. Null when a count
// does not fit its header field (nodes 0..255, vertices 0..65535) or memory runs out.
std::unique_ptr<AlfAnimation> NewAlfAnimation(int nodeCount, int vertexCount);

// Parses a whole ".alf" file held in memory: the 68-byte header, each 72-byte node
// record followed by its frame matrices, then the vertex records of either form. Null,
// with the reason in error when given, when a block is cut short, a name has no
// terminator, there are no nodes, a node has no frames or fewer than the first node
// (posing uses the first node's count for all), or a vertex names a node that does not
// exist.
std::unique_ptr<AlfAnimation> ParseAlfData(const void* buffer, std::size_t length, std::string* error = nullptr);

// The bytes of a file, vertices in the form the format byte names. Our own files keep
// one frame count in every node and (0, 0, 0, 1) as the last row of every matrix; false,
// with the reason, for an animation that breaks that or that ParseAlfData would refuse.
bool EncodeAlf(const AlfAnimation& anim, std::vector<uint8_t>& out, std::string& error);
bool WriteAlfFile(const char* path, const AlfAnimation& anim, std::string& error);
