/*
 * Builds a record container from front to back: record bytes go straight to the file, while the
 * chunk tree and the positions of its blocks stay in memory until Close writes them behind the
 * data. A type must be registered before its records are written, since WriteRecords looks it up
 * by name and puts its index in the block. BeginChunk and EndChunk move m_current through the
 * tree, and WriteRecords adds its block to the chunk found there.
 */
#include "level/StructStorageWriter.h"

#include <cstring>

#include "core/PathResolver.h"
#include "level/StructStorage.h"

CStructStorageWriter::~CStructStorageWriter()
{
    // Finishes a file that is still open but drops the result; call Close directly to learn
    // whether the writes succeeded.
    Close();
}

bool CStructStorageWriter::Open(const char* path, bool signature)
{
    if (m_file || !path)
        return false;
    m_file = OpenResolvedFile(path, "wb");
    if (!m_file)
        return false;
    // Block offsets count from the start of the file, so with the 10 signature bytes the first
    // block lies at 10, without them at 0.
    if (signature)
        std::fwrite(CStructStorage::kSignature, 1, sizeof CStructStorage::kSignature, m_file);
    return true;
}

bool CStructStorageWriter::RegisterType(const CStructTypeDesc& type)
{
    for (const CStructTypeDesc& known : m_types) {
        if (known.GetName() == type.GetName())
            return false;
    }
    m_types.push_back(type);
    m_types.back().SetTypeIndex(static_cast<int32_t>(m_types.size() - 1));
    return true;
}

bool CStructStorageWriter::BeginChunk(const char* name)
{
    if (!name)
        return false;
    auto chunk = std::make_unique<Chunk>();
    chunk->name = name;
    chunk->parent = m_current;
    // Taken before the move empties chunk. The parent's vector holds a unique_ptr, so the chunk
    // keeps this address when the vector grows, and m_current and the parent links stay valid.
    Chunk* raw = chunk.get();
    m_current->children.push_back(std::move(chunk));
    m_current = raw;
    return true;
}

bool CStructStorageWriter::EndChunk()
{
    if (!m_current->parent)
        return false;
    m_current = m_current->parent;
    return true;
}

void CStructStorageWriter::WriteInt(int32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::fwrite(bytes, 1, 4, m_file);
}

void CStructStorageWriter::WriteName(const std::string& name)
{
    WriteInt(static_cast<int32_t>(name.size() + 1));
    std::fwrite(name.c_str(), 1, name.size() + 1, m_file);
}

bool CStructStorageWriter::WriteRecords(const char* typeName, const void* records, int32_t count)
{
    if (!m_file || !typeName || count < 0 || (count > 0 && !records))
        return false;
    const CStructTypeDesc* type = nullptr;
    for (const CStructTypeDesc& known : m_types) {
        if (known.GetName() == typeName)
            type = &known;
    }
    if (!type)
        return false;
    std::fseek(m_file, 0, SEEK_END);
    // If three records of 8 plain bytes started at 10, they ended at 34: another block of that
    // type in the same chunk is accepted at 34, but refused once a child chunk's records have
    // moved the end to 50.
    const int32_t offset = static_cast<int32_t>(std::ftell(m_file));
    // The reader joins a block to a list's last block of the same type: that only reads
    // back when nothing was written between them.
    if (!m_current->blocks.empty() && m_current->blocks.back().typeIndex == type->GetTypeIndex() &&
        (m_lastBlockEnd != offset || m_lastBlockChunk != m_current))
        return false;
    const std::size_t stride = type->GetRecordSize();
    const auto* bytes = static_cast<const uint8_t*>(records);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = bytes + static_cast<std::size_t>(i) * stride;
        std::size_t fieldOffset = 0;
        for (const CStructFieldDesc& field : type->GetFields()) {
            if (field.kind == CStructFieldDesc::kPlain) {
                std::fwrite(record + fieldOffset, 1, CStructTypeDesc::MemorySize(field), m_file);
            } else {
                int32_t length = 0;
                // The length is read as 4 bytes from the record's count field, not from the array
                // block's header, so data must hold at least that many bytes. A missing count
                // field, a null pointer or a negative length gives an empty array.
                const int64_t countOffset = type->GetFieldOffset(field.countName.c_str());
                if (countOffset >= 0)
                    std::memcpy(&length, record + countOffset, sizeof length);
                const void* data = nullptr;
                std::memcpy(&data, record + fieldOffset, sizeof data);
                if (!data || length < 0)
                    length = 0;
                WriteInt(length);
                if (length > 0)
                    std::fwrite(data, 1, static_cast<std::size_t>(length), m_file);
            }
            fieldOffset += CStructTypeDesc::MemorySize(field);
        }
    }
    m_current->blocks.push_back(Block{type->GetTypeIndex(), count, offset});
    m_lastBlockEnd = static_cast<int32_t>(std::ftell(m_file));
    m_lastBlockChunk = m_current;
    return true;
}

void CStructStorageWriter::WriteBlockList(const std::vector<Block>& blocks)
{
    WriteInt(static_cast<int32_t>(blocks.size()));
    for (const Block& block : blocks) {
        WriteInt(block.typeIndex);
        WriteInt(block.count);
        WriteInt(block.offset);
    }
}

void CStructStorageWriter::WriteChunk(const Chunk& chunk, int32_t parentId, int32_t& counter)
{
    // Ids run from 1 in the order written, a parent before its children, as 0 stands for the top
    // level: A holding B, followed by C, gives ids 1, 2, 3 with parents 0, 1, 0.
    const int32_t id = ++counter;
    WriteInt(1);
    WriteInt(id);
    WriteInt(parentId);
    const uint8_t length = static_cast<uint8_t>(chunk.name.size() + 1);
    std::fwrite(&length, 1, 1, m_file);
    std::fwrite(chunk.name.c_str(), 1, chunk.name.size() + 1, m_file);
    WriteBlockList(chunk.blocks);
    for (const auto& child : chunk.children)
        WriteChunk(*child, id, counter);
}

bool CStructStorageWriter::Close()
{
    if (!m_file)
        return false;
    std::fseek(m_file, 0, SEEK_END);
    const int32_t directory = static_cast<int32_t>(std::ftell(m_file));
    WriteBlockList(m_top.blocks);
    int32_t counter = 0;
    for (const auto& chunk : m_top.children)
        WriteChunk(*chunk, 0, counter);
    const int32_t typeTable = static_cast<int32_t>(std::ftell(m_file));
    WriteInt(static_cast<int32_t>(m_types.size()));
    for (const CStructTypeDesc& type : m_types) {
        WriteInt(type.GetTypeIndex());
        WriteName(type.GetName());
        WriteInt(static_cast<int32_t>(type.GetFields().size()));
        for (const CStructFieldDesc& field : type.GetFields()) {
            WriteInt(field.kind);
            WriteName(field.name);
            WriteInt(field.size);
            if (field.kind != CStructFieldDesc::kPlain)
                WriteName(field.countName);
        }
    }
    WriteInt(typeTable);
    WriteInt(directory);
    // The stream's error flag stays set once a write has failed, so this one test covers the
    // earlier fwrite calls too. It must come before fclose, which ends the stream.
    const bool ok = std::ferror(m_file) == 0;
    std::fclose(m_file);
    m_file = nullptr;
    return ok;
}
