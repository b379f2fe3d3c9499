#pragma once
#include "core/Maths.h"

#include <cstdint>
#include <memory>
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
