/*
 * Works out how a record lies in memory and how much room it needs in a file, and manages the
 * blocks its array fields point to. Sizes and offsets come from walking the fields in order
 * without padding, so changing a type's fields invalidates records already laid out by it.
 */
#include "level/StructTypeDesc.h"

#include <cstdlib>
#include <cstring>

void CStructTypeDesc::AddField(const char* name, int32_t size)
{
    m_fields.push_back(CStructFieldDesc{CStructFieldDesc::kPlain, name ? name : "", size, {}});
}

void CStructTypeDesc::AddArrayField(const char* name, const char* countName)
{
    m_fields.push_back(CStructFieldDesc{CStructFieldDesc::kArray, name ? name : "", 4, countName ? countName : ""});
}

void CStructTypeDesc::Clear()
{
    m_fields.clear();
    m_name.clear();
    m_typeIndex = -1;
}

std::size_t CStructTypeDesc::MemorySize(const CStructFieldDesc& field)
{
    if (field.kind != CStructFieldDesc::kPlain)
        return sizeof(void*);
    return field.size > 0 ? static_cast<std::size_t>(field.size) : 0;
}

std::size_t CStructTypeDesc::GetRecordSize() const
{
    std::size_t size = 0;
    for (const CStructFieldDesc& field : m_fields)
        size += MemorySize(field);
    return size;
}

int64_t CStructTypeDesc::GetFieldOffset(const char* name) const
{
    int64_t offset = 0;
    for (const CStructFieldDesc& field : m_fields) {
        if (field.name == name)
            return offset;
        offset += static_cast<int64_t>(MemorySize(field));
    }
    return -1;
}

// An array counts as its 4-byte length alone, as if empty: plain fields of 4 and 12 bytes and one
// array need at least 20 bytes in a file, against 24 in memory with 8-byte pointers.
uint64_t CStructTypeDesc::GetMinFileSize() const
{
    uint64_t size = 0;
    for (const CStructFieldDesc& field : m_fields)
        size += field.kind == CStructFieldDesc::kPlain && field.size > 0 ? static_cast<uint64_t>(field.size) : 4;
    return size;
}

namespace {
// The block's length lies before it, in a header that keeps the data aligned.
constexpr std::size_t kArrayHeader = 16;
} // namespace

void* CStructTypeDesc::AllocateArray(std::size_t size)
{
    if (size == 0)
        return nullptr;
    auto* raw = static_cast<uint8_t*>(std::malloc(size + kArrayHeader));
    if (!raw)
        return nullptr;
    // For a size of 100, 116 bytes are allocated and the caller gets the address 16 bytes in.
    // ArrayLength and FreeArray step back by the same 16, so a non-null pointer given to them must
    // come from here.
    std::memcpy(raw, &size, sizeof size);
    return raw + kArrayHeader;
}

std::size_t CStructTypeDesc::ArrayLength(const void* block)
{
    if (!block)
        return 0;
    std::size_t size = 0;
    std::memcpy(&size, static_cast<const uint8_t*>(block) - kArrayHeader, sizeof size);
    return size;
}

void CStructTypeDesc::FreeArray(void* block)
{
    if (block)
        std::free(static_cast<uint8_t*>(block) - kArrayHeader);
}

void CStructTypeDesc::FreeArrays(void* records, std::size_t count) const
{
    if (!records)
        return;
    const std::size_t stride = GetRecordSize();
    auto* bytes = static_cast<uint8_t*>(records);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t offset = i * stride;
        for (const CStructFieldDesc& field : m_fields) {
            if (field.kind != CStructFieldDesc::kPlain) {
                void* block = nullptr;
                // Copied bytewise because packed fields can leave the pointer unaligned. Null is
                // written back so that a second call doesn't free the block again.
                std::memcpy(&block, bytes + offset, sizeof block);
                FreeArray(block);
                block = nullptr;
                std::memcpy(bytes + offset, &block, sizeof block);
            }
            offset += MemorySize(field);
        }
    }
}
