#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One field of a record type: plain bytes, or a dynamic array whose byte length another
// plain field of the record holds.
struct CStructFieldDesc {
    static constexpr int32_t kPlain = 0;
    static constexpr int32_t kArray = 1;

    int32_t kind = kPlain;
    std::string name;
    int32_t size = 0;      // plain: its byte size; array: 4, the width it has in a file
    std::string countName; // arrays: the field that holds the byte length
};

// A named record type: its fields in order. In memory a record is the fields packed back
// to back: a plain field as its bytes, an array as a pointer (null when empty) to a block
// made by AllocateArray, owned by the record's owner and freed with FreeArray. A block
// knows its real length, which the record's own count field need not match.
class CStructTypeDesc {
public:
    CStructTypeDesc() = default;
    explicit CStructTypeDesc(std::string name) : m_name(std::move(name)) {}

    void AddField(const char* name, int32_t size);
    void AddArrayField(const char* name, const char* countName);
    void Assign(const CStructTypeDesc& other) { *this = other; }
    void Clear();

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    const std::vector<CStructFieldDesc>& GetFields() const { return m_fields; }
    std::vector<CStructFieldDesc>& Fields() { return m_fields; }

    int32_t GetTypeIndex() const { return m_typeIndex; }
    void SetTypeIndex(int32_t index) { m_typeIndex = index; }

    // Width of a field in memory (an array is a pointer).
    static std::size_t MemorySize(const CStructFieldDesc& field);
    // The stride of a record in memory.
    std::size_t GetRecordSize() const;
    // Byte offset in memory of the first field of that name; -1 when there is none.
    int64_t GetFieldOffset(const char* name) const;
    // The smallest number of bytes one record takes in a file.
    uint64_t GetMinFileSize() const;
    // An array block of size bytes (null for 0 or when memory runs out), its length and
    // its release.
    static void* AllocateArray(std::size_t size);
    static std::size_t ArrayLength(const void* block);
    static void FreeArray(void* block);
    // Frees the array blocks of count records and sets their pointers to null.
    void FreeArrays(void* records, std::size_t count) const;

private:
    std::string m_name;
    std::vector<CStructFieldDesc> m_fields;
    int32_t m_typeIndex = -1;
};
