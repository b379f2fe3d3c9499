#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "level/StorageChunk.h"
#include "level/StructTypeDesc.h"

// The container file of typed records: record types described by named fields, a tree
// of named chunks and, in each chunk and at the top level, blocks of records. Readers
// match stored fields to their own by name, so records that grew or shrank still read.
//
// Layout: "DZLFile#2\0" (unless written without signature), the records, the directory
// (top-level blocks, then the chunks depth-first), the type table, then the offsets of
// the type table and of the directory as the last 8 bytes.
class CStructStorage {
public:
    static constexpr int32_t kWrite = 1;
    static constexpr int32_t kRead = 2;
    static constexpr int32_t kNoSignature = 4;
    static constexpr int32_t kMaxTypeNameLength = 199;
    static constexpr int32_t kMaxChunkNameLength = 254;
    static constexpr char kSignature[10] = {'D', 'Z', 'L', 'F', 'i', 'l', 'e', '#', '2', '\0'};

    using ChunkCallback = void (*)(const char* name, void* user);

    CStructStorage() = default;
    ~CStructStorage();
    CStructStorage(const CStructStorage&) = delete;
    CStructStorage& operator=(const CStructStorage&) = delete;

    // 1 when opened; 0 when the file can't be opened, its signature or directory is
    // bad, or both read and write are asked for.
    int32_t Open(const char* path, int32_t flags);
    // 1, or 0 when a type of that name is registered already.
    int32_t RegisterType(const CStructTypeDesc& type);
    // Follows a path of chunk names separated by ':' (".." the parent, a leading ':' the
    // top level); 1 when the whole path was followed, else 0 and the chunk is unchanged.
    int32_t ChangeChunk(const char* path);
    // Calls back with the name of every child of the current chunk, in file order.
    void EnumChunks(ChunkCallback callback, void* user) const;
    // Without a buffer or with maximum <= 0: the number of records of the type in the
    // current chunk. Otherwise reads up to maximum records into buffer, whose records the
    // caller has set to their defaults. Damaged record data ends the read early and
    // marks the storage damaged.
    int32_t ReadRecords(const char* typeName, void* buffer, int32_t maximum);
    int32_t Close();

    // Appends a chunk under parent (the top level when null); refused unless the
    // directory is being read.
    CStorageChunk* CreateChunk(const char* name, CStorageChunk* parent, int64_t position);

    // True once a read met record data that the file cannot hold.
    bool IsDamaged() const { return m_damaged; }
    const CStructTypeDesc* FindRegisteredType(const char* name) const;
    const CStructTypeDesc* FindStoredType(const char* name) const;
    CStorageChunk* GetCurrentChunk() const { return m_current; }

private:
    bool CheckSignature();
    bool ReadTypeTable();
    bool ReadDirectory();
    bool ReadBlockList(CStorageBlockArray& blocks);
    bool ReadName(int32_t length, int32_t maxLength, std::string& name);
    bool ReadInt(int32_t& value);
    bool ReadBytes(void* buffer, uint64_t size);
    bool Seek(int64_t position);
    int64_t Tell() const;
    CStorageChunk* FindChunkById(CStorageChunk* from, int32_t id);
    const CStorageBlockArray& CurrentBlocks() const;
    bool ReadRecord(const CStructTypeDesc& stored, const CStructTypeDesc& registered, bool direct, uint8_t* slot);
    void Fail(const char* what);

    int32_t m_mode = -1;
    std::string m_path;
    int64_t m_typeTableOffset = 0;
    int64_t m_directoryOffset = 0;
    int64_t m_fileSize = 0;
    int64_t m_dataStart = 0;
    FILE* m_file = nullptr;
    int32_t m_chunkCounter = 0;
    bool m_readingDirectory = false;
    bool m_damaged = false;
    std::vector<CStructTypeDesc> m_registered;
    std::vector<CStructTypeDesc> m_stored;
    std::vector<std::unique_ptr<CStorageChunk>> m_chunks;
    CStorageBlockArray m_blocks;
    CStorageChunk* m_current = nullptr;
};
