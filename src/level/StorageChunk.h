#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A run of records of one type in a container file.
struct CStorageBlock {
    int64_t offset = 0; // file offset of the first record
    int64_t count = 0;
    int32_t typeIndex = -1;
};

// A chunk's (or the top level's) list of blocks. A block of the same type as the last
// one extends it: the two are read as one run from the first block's offset.
class CStorageBlockArray {
public:
    void AddBlock(const CStorageBlock& block);
    const std::vector<CStorageBlock>& Blocks() const { return m_blocks; }
    std::vector<CStorageBlock>& Blocks() { return m_blocks; }
    void Clear() { m_blocks.clear(); }

private:
    std::vector<CStorageBlock> m_blocks;
};

// A named chunk of a container file: its children in file order and its blocks.
class CStorageChunk {
public:
    int32_t kind = 1;
    std::string name;
    int32_t id = 0;
    CStorageChunk* parent = nullptr;
    std::vector<std::unique_ptr<CStorageChunk>> children;
    CStorageBlockArray blocks;
    int64_t blockListPosition = 0;
};
