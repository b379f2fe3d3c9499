#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "level/StructTypeDesc.h"

// Writes typed-record container files (the layout CStructStorage reads): each block of
// records is appended to the record data and listed in the current chunk; Close writes
// the directory, the type table and the trailer.
class CStructStorageWriter {
public:
    CStructStorageWriter() = default;
    ~CStructStorageWriter();
    CStructStorageWriter(const CStructStorageWriter&) = delete;
    CStructStorageWriter& operator=(const CStructStorageWriter&) = delete;

    // Creates the file; the signature is left out when asked.
    bool Open(const char* path, bool signature = true);
    // Types are stored with their registration index; false for a repeated name.
    bool RegisterType(const CStructTypeDesc& type);
    // Opens a child of the current chunk (the top level when none) and enters it.
    bool BeginChunk(const char* name);
    // Returns to the parent chunk; false at the top level.
    bool EndChunk();
    // Writes count records laid out in memory as the registered type says. An array
    // field writes the byte length held in its count field and that many bytes from its
    // pointer. False when the type is unknown, or when the block could not be read back
    // (the current list's last block is of the same type but not adjacent).
    bool WriteRecords(const char* typeName, const void* records, int32_t count);
    bool Close();

private:
    struct Block {
        int32_t typeIndex;
        int32_t count;
        int32_t offset;
    };
    struct Chunk {
        std::string name;
        Chunk* parent = nullptr;
        std::vector<std::unique_ptr<Chunk>> children;
        std::vector<Block> blocks;
    };

    void WriteInt(int32_t value);
    void WriteName(const std::string& name);
    void WriteBlockList(const std::vector<Block>& blocks);
    void WriteChunk(const Chunk& chunk, int32_t parentId, int32_t& counter);

    FILE* m_file = nullptr;
    std::vector<CStructTypeDesc> m_types;
    Chunk m_top;
    Chunk* m_current = &m_top;
    int32_t m_lastBlockEnd = -1;
    const Chunk* m_lastBlockChunk = nullptr;
};
