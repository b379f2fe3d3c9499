/*
 * Reads and writes container files of typed records, laid out as signature, record data, chunk
 * directory, type table and trailer. Opening for reading loads the type table before the
 * directory, whose block checks need the stored record sizes. RegisterType then supplies the
 * layouts in memory, ChangeChunk picks a chunk and ReadRecords converts its records field by
 * field. m_fileSize serves as the read limit: methods lower it for a while to keep Seek and
 * ReadBytes inside one section, and must put it back. In write mode the registered types are
 * written by Close.
 */
#include "level/StructStorage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/Log.h"
#include "core/PathResolver.h"

namespace {

// Two 32-bit offsets: the type table's, then the directory's.
constexpr int64_t kTrailerSize = 8;

// Stored low byte first whatever the host's byte order; ReadInt is the counterpart.
void WriteInt(FILE* file, int32_t value)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::fwrite(bytes, 1, 4, file);
}

// The length includes the terminating zero: "abc" is written as 4 followed by four bytes.
void WriteName32(FILE* file, const std::string& name)
{
    WriteInt(file, static_cast<int32_t>(name.size() + 1));
    std::fwrite(name.c_str(), 1, name.size() + 1, file);
}

} // namespace

CStructStorage::~CStructStorage()
{
    Close();
}

void CStructStorage::Fail(const char* what)
{
    LogMessage(GetLogConsole(), "Typed-record file [%s] is damaged: %s", m_path.c_str(), what);
}

bool CStructStorage::Seek(int64_t position)
{
    // A position equal to the limit is allowed, so skipping a field that ends exactly there
    // succeeds.
    return position >= 0 && position <= m_fileSize && std::fseek(m_file, static_cast<long>(position), SEEK_SET) == 0;
}

int64_t CStructStorage::Tell() const
{
    return m_file ? static_cast<int64_t>(std::ftell(m_file)) : -1;
}

bool CStructStorage::ReadBytes(void* buffer, uint64_t size)
{
    const int64_t position = Tell();
    // The size is checked against the current limit before anything is read, so a refused read
    // leaves the file position where it was.
    if (position < 0 || size > static_cast<uint64_t>(m_fileSize - position))
        return false;
    return size == 0 || std::fread(buffer, 1, size, m_file) == size;
}

bool CStructStorage::ReadInt(int32_t& value)
{
    uint8_t bytes[4];
    if (!ReadBytes(bytes, 4))
        return false;
    // The bytes are widened to unsigned before the shift, since shifting a byte of 0x80 or more by
    // 24 would overflow a signed int.
    value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                 static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

bool CStructStorage::ReadName(int32_t length, int32_t maxLength, std::string& name)
{
    // The stored length counts the terminating zero.
    if (length < 1 || length > maxLength + 1)
        return false;
    // The length test above keeps the read inside this buffer as long as maxLength is at most 255.
    char buffer[256];
    if (!ReadBytes(buffer, static_cast<uint64_t>(length)))
        return false;
    // Stops at the first zero, and takes the full length if the stored name has none.
    name.assign(buffer, strnlen(buffer, static_cast<std::size_t>(length)));
    return true;
}

bool CStructStorage::CheckSignature()
{
    if (m_mode & kNoSignature)
        return true;
    char signature[sizeof kSignature];
    // Needs m_mode to be set already. On success the file stands just behind the signature.
    if (!Seek(0) || !ReadBytes(signature, sizeof signature) || std::memcmp(signature, kSignature, sizeof signature) != 0) {
        LogMessage(GetLogConsole(), "This format not suport: [%s]", m_path.c_str());
        return false;
    }
    return true;
}

int32_t CStructStorage::Open(const char* path, int32_t flags)
{
    // A mode of -1 means closed. An object that is already open has to go through Close first, and
    // asking for reading and writing together is refused.
    if (m_mode != -1 || m_file)
        return 0;
    if ((flags & kWrite) && (flags & kRead))
        return 0;
    m_path = path ? path : "";
    m_blocks.Clear();
    m_current = nullptr;
    m_damaged = false;
    // With neither flag no file is opened. The object still counts as open until Close, and types
    // can be registered, but ReadRecords returns 0.
    if (!(flags & (kWrite | kRead))) {
        m_mode = flags;
        return 1;
    }
    if (flags & kWrite) {
        m_file = OpenResolvedFile(m_path, "wb");
        if (!m_file)
            return 0;
        m_mode = flags;
        if (!(flags & kNoSignature))
            std::fwrite(kSignature, 1, sizeof kSignature, m_file);
        return 1;
    }

    m_file = OpenResolvedFile(m_path, "rb");
    if (!m_file)
        return 0;
    // Set before the checks below, because CheckSignature looks at the mode to see whether a
    // signature is expected.
    m_mode = flags;
    bool ok = false;
    if (std::fseek(m_file, 0, SEEK_END) == 0) {
        m_fileSize = static_cast<int64_t>(std::ftell(m_file));
        m_dataStart = (flags & kNoSignature) ? 0 : static_cast<int64_t>(sizeof kSignature);
        ok = m_fileSize >= 0 && CheckSignature();
        if (ok) {
            ok = ReadTypeTable() && CheckSignature();
            ok = ok && ReadDirectory() && CheckSignature();
        }
    }
    // A failed load returns the object to the closed state with its tables emptied, so Open may be
    // tried again.
    if (!ok) {
        std::fclose(m_file);
        m_file = nullptr;
        m_mode = -1;
        m_stored.clear();
        m_chunks.clear();
        m_blocks.Clear();
        m_chunkCounter = 0;
        return 0;
    }
    m_current = nullptr;
    return 1;
}

bool CStructStorage::ReadTypeTable()
{
    int32_t typeTable = 0;
    int32_t directory = 0;
    // The size test comes first and makes sure that the trailer does not overlap the signature.
    if (m_fileSize < m_dataStart + kTrailerSize || !Seek(m_fileSize - kTrailerSize) || !ReadInt(typeTable) ||
        !ReadInt(directory)) {
        Fail("no trailer");
        return false;
    }
    m_typeTableOffset = typeTable;
    m_directoryOffset = directory;
    // Enforces the order data, directory, type table, trailer. In a file of 1000 bytes the type
    // table can start at 992 at the latest. Later subtractions of these offsets rely on this
    // order.
    if (m_directoryOffset < m_dataStart || m_directoryOffset > m_typeTableOffset ||
        m_typeTableOffset > m_fileSize - kTrailerSize) {
        Fail("directory or type table outside the file");
        return false;
    }
    // The type table may not reach into the trailer.
    const int64_t savedSize = m_fileSize;
    m_fileSize -= kTrailerSize;
    bool ok = Seek(m_typeTableOffset);
    int32_t typeCount = 0;
    ok = ok && ReadInt(typeCount) && typeCount >= 0;
    m_stored.clear();
    // The count is not used to reserve memory, so an absurd value just ends the loop at the first
    // read that meets the limit.
    for (int32_t t = 0; ok && t < typeCount; ++t) {
        CStructTypeDesc type;
        int32_t index = 0, nameLength = 0, fieldCount = 0;
        std::string name;
        ok = ReadInt(index) && ReadInt(nameLength) && ReadName(nameLength, kMaxTypeNameLength, name) &&
             ReadInt(fieldCount) && fieldCount >= 0;
        type.SetName(name);
        type.SetTypeIndex(index);
        for (int32_t f = 0; ok && f < fieldCount; ++f) {
            CStructFieldDesc field;
            int32_t fieldNameLength = 0;
            ok = ReadInt(field.kind) && ReadInt(fieldNameLength) &&
                 ReadName(fieldNameLength, kMaxTypeNameLength, field.name) && ReadInt(field.size);
            // Any kind other than plain is taken as an array. Its stored size is replaced by 4,
            // and one more name follows it in the file, as Close writes it.
            if (ok && field.kind != CStructFieldDesc::kPlain) {
                int32_t countLength = 0;
                field.kind = CStructFieldDesc::kArray;
                field.size = 4;
                ok = ReadInt(countLength) && ReadName(countLength, kMaxTypeNameLength, field.countName);
            }
            ok = ok && field.size >= 0;
            if (ok)
                type.Fields().push_back(std::move(field));
        }
        if (ok)
            m_stored.push_back(std::move(type));
    }
    // Reached on success and failure alike, so the lowered limit cannot outlast this method.
    m_fileSize = savedSize;
    if (!ok)
        Fail("bad type table");
    return ok;
}

bool CStructStorage::ReadBlockList(CStorageBlockArray& blocks)
{
    int32_t count = 0;
    // An entry is three 32-bit values. With 120 bytes left before the type table, a count above 10
    // is refused before the loop starts.
    if (!ReadInt(count) || count < 0 || static_cast<int64_t>(count) * 12 > m_typeTableOffset - Tell())
        return false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t typeIndex = 0, records = 0, offset = 0;
        if (!ReadInt(typeIndex) || !ReadInt(records) || !ReadInt(offset))
            return false;
        if (records < 0 || offset < m_dataStart || offset > m_directoryOffset)
            return false;
        CStorageBlock block{offset, records, typeIndex};
        // The run as the reader will see it, merged with a block of the same type before it.
        int64_t runStart = offset;
        int64_t runCount = records;
        if (!blocks.Blocks().empty() && blocks.Blocks().back().typeIndex == typeIndex) {
            runStart = blocks.Blocks().back().offset;
            runCount += blocks.Blocks().back().count;
        }
        // At least 1, also for a type that is not in the table, so the division below is defined
        // and a run cannot claim more records than there are bytes.
        uint64_t recordSize = 1;
        for (const CStructTypeDesc& type : m_stored) {
            if (type.GetTypeIndex() == typeIndex) {
                recordSize = std::max<uint64_t>(type.GetMinFileSize(), 1);
                break;
            }
        }
        const uint64_t room = static_cast<uint64_t>(m_directoryOffset - runStart);
        // Dividing avoids a product that could overflow. With the directory at 1000, a run
        // starting at 200 and records of at least 16 bytes, up to 50 records pass. Start offsets
        // were checked against the directory, so the room cannot be negative.
        if (runCount > std::numeric_limits<int32_t>::max() || static_cast<uint64_t>(runCount) > room / recordSize)
            return false;
        blocks.AddBlock(block);
    }
    return true;
}

// Searches depth first, a chunk before its children; a null start means the top level. The
// recursion goes as deep as the chunks are nested.
CStorageChunk* CStructStorage::FindChunkById(CStorageChunk* from, int32_t id)
{
    const auto& list = from ? from->children : m_chunks;
    for (const auto& chunk : list) {
        if (chunk->id == id)
            return chunk.get();
        if (CStorageChunk* found = FindChunkById(chunk.get(), id))
            return found;
    }
    return nullptr;
}

bool CStructStorage::ReadDirectory()
{
    if (!Seek(m_directoryOffset)) {
        Fail("directory outside the file");
        return false;
    }
    const int64_t savedSize = m_fileSize;
    m_fileSize = m_typeTableOffset; // the directory ends where the type table starts
    bool ok = ReadBlockList(m_blocks);
    // CreateChunk refuses to work unless this is set, so chunks come into being only while a
    // directory is read.
    m_readingDirectory = true;
    while (ok && Tell() < m_typeTableOffset) {
        int32_t kind = 0, id = 0, parentId = 0;
        ok = ReadInt(kind);
        if (ok && kind != 1)
            continue; // a stray word between chunk records
        uint8_t nameLength = 0;
        std::string name;
        ok = ok && ReadInt(id) && ReadInt(parentId) && ReadBytes(&nameLength, 1) &&
             ReadName(nameLength, kMaxChunkNameLength, name);
        // Chunks are numbered in directory order; a parent must come earlier.
        CStorageChunk* parent = nullptr;
        if (ok && parentId != 0) {
            // The counter holds the last number given out: after three chunks a parent of 4 is
            // refused. Parent 0 puts the chunk at the top level.
            ok = parentId > 0 && parentId <= m_chunkCounter;
            parent = ok ? FindChunkById(nullptr, parentId) : nullptr;
            ok = ok && parent;
        }
        // The name has just been read, so the position passed is that of the chunk's block list.
        // The chunk is linked before that list is read; if the list is bad, Open throws the whole
        // tree away.
        CStorageChunk* chunk = ok ? CreateChunk(name.c_str(), parent, Tell()) : nullptr;
        ok = chunk && ReadBlockList(chunk->blocks);
    }
    m_readingDirectory = false;
    m_fileSize = savedSize;
    if (!ok)
        Fail("bad directory");
    return ok;
}

CStorageChunk* CStructStorage::CreateChunk(const char* name, CStorageChunk* parent, int64_t position)
{
    if (!m_readingDirectory)
        return nullptr;
    auto chunk = std::make_unique<CStorageChunk>();
    chunk->name = name ? name : "";
    chunk->id = ++m_chunkCounter;
    chunk->parent = parent;
    chunk->blockListPosition = position;
    // The chunk lives on the heap, so this pointer stays good when the list that owns it grows.
    CStorageChunk* raw = chunk.get();
    (parent ? parent->children : m_chunks).push_back(std::move(chunk));
    return raw;
}

int32_t CStructStorage::RegisterType(const CStructTypeDesc& type)
{
    // The first type of a name wins; a second one is refused with 0.
    if (FindRegisteredType(type.GetName().c_str()))
        return 0;
    m_registered.push_back(type);
    // This index is the type's place among the registered ones and is what Close writes. It has
    // nothing to do with the index of a stored type, so the two sides are matched by name.
    m_registered.back().SetTypeIndex(static_cast<int32_t>(m_registered.size() - 1));
    return 1;
}

const CStructTypeDesc* CStructStorage::FindRegisteredType(const char* name) const
{
    for (const CStructTypeDesc& type : m_registered) {
        if (name && type.GetName() == name)
            return &type;
    }
    return nullptr;
}

const CStructTypeDesc* CStructStorage::FindStoredType(const char* name) const
{
    for (const CStructTypeDesc& type : m_stored) {
        if (name && type.GetName() == name)
            return &type;
    }
    return nullptr;
}

int32_t CStructStorage::ChangeChunk(const char* path)
{
    if (!path)
        return 0;
    // Kept so that a path that fails halfway leaves the current chunk unchanged.
    CStorageChunk* const before = m_current;
    const char* p = path;
    // A leading colon starts from the top level, otherwise the path goes on from the current
    // chunk. From anywhere, ":a:b" leads to b inside a.
    if (*p == ':') {
        m_current = nullptr;
        ++p;
    }
    bool ok = true;
    while (*p && ok) {
        const char* end = std::strchr(p, ':');
        const std::string piece = end ? std::string(p, end) : std::string(p);
        p = end ? end + 1 : p + piece.size();
        // Empty pieces are skipped, so "a::b" equals "a:b" and a trailing colon does no harm.
        if (piece.empty())
            continue;
        if (!m_file) {
            ok = false;
        } else if (piece == "..") {
            // At the top level ".." stays there and still counts as success.
            if (m_current)
                m_current = m_current->parent;
        } else {
            CStorageChunk* next = nullptr;
            for (const auto& child : m_current ? m_current->children : m_chunks) {
                // If several children share the name, the first in file order is taken.
                if (child->name == piece) {
                    next = child.get();
                    break;
                }
            }
            ok = next != nullptr;
            if (ok)
                m_current = next;
        }
    }
    if (!ok) {
        m_current = before;
        return 0;
    }
    return 1;
}

void CStructStorage::EnumChunks(ChunkCallback callback, void* user) const
{
    if (!callback)
        return;
    for (const auto& child : m_current ? m_current->children : m_chunks)
        callback(child->name.c_str(), user);
}

const CStorageBlockArray& CStructStorage::CurrentBlocks() const
{
    return m_current ? m_current->blocks : m_blocks;
}

bool CStructStorage::ReadRecord(const CStructTypeDesc& stored, const CStructTypeDesc& registered, bool direct,
                                uint8_t* slot)
{
    // Used when the stored fields match the start of the registered ones, so they can be read in
    // one go. Registered fields beyond them are left untouched in the slot.
    if (direct) {
        uint64_t size = 0;
        for (const CStructFieldDesc& field : stored.GetFields())
            size += static_cast<uint64_t>(field.size);
        return ReadBytes(slot, size);
    }
    const auto& fields = registered.GetFields();
    std::vector<std::size_t> filled;
    for (const CStructFieldDesc& field : stored.GetFields()) {
        const CStructFieldDesc* target = nullptr;
        std::size_t offset = 0;
        // Adds up the memory sizes of the fields before the match, which gives the target's place
        // in the slot. Without a match the offset is not used.
        for (const CStructFieldDesc& candidate : fields) {
            if (candidate.name == field.name) {
                target = &candidate;
                break;
            }
            offset += CStructTypeDesc::MemorySize(candidate);
        }
        if (field.kind == CStructFieldDesc::kPlain) {
            const uint64_t size = static_cast<uint64_t>(field.size);
            if (target && target->kind == CStructFieldDesc::kPlain) {
                // A field of 8 bytes read into one of 4 keeps the first 4 and skips the rest. In
                // the other direction the target's last 4 bytes keep what the caller had there.
                const uint64_t kept = std::min<uint64_t>(size, static_cast<uint64_t>(target->size));
                if (!ReadBytes(slot + offset, kept) || !Seek(Tell() + static_cast<int64_t>(size - kept)))
                    return false;
            } else if (size > static_cast<uint64_t>(m_fileSize - Tell()) || !Seek(Tell() + static_cast<int64_t>(size))) {
                return false;
            }
            continue;
        }
        int32_t length = 0;
        if (!ReadInt(length) || length < 0 || length > m_fileSize - Tell())
            return false;
        // An array that the registered type lacks, or has as a plain field, is skipped by its
        // length in bytes so that the next field is read from the right place.
        if (!target || target->kind != CStructFieldDesc::kArray) {
            if (!Seek(Tell() + length))
                return false;
            continue;
        }
        // An empty array is stored as a null pointer. Otherwise the block passes to the caller
        // with the record and comes from AllocateArray, so FreeArray is its counterpart.
        void* block = nullptr;
        if (length > 0) {
            block = CStructTypeDesc::AllocateArray(static_cast<std::size_t>(length));
            if (!block || !ReadBytes(block, static_cast<uint64_t>(length))) {
                CStructTypeDesc::FreeArray(block);
                return false;
            }
        }
        // A second stored array of the same name replaces the block this record got.
        if (std::find(filled.begin(), filled.end(), offset) != filled.end()) {
            void* old = nullptr;
            // Copied as bytes, since the slot need not be aligned for a pointer.
            std::memcpy(&old, slot + offset, sizeof old);
            CStructTypeDesc::FreeArray(old);
        }
        filled.push_back(offset);
        std::memcpy(slot + offset, &block, sizeof block);
    }
    return true;
}

int32_t CStructStorage::ReadRecords(const char* typeName, void* buffer, int32_t maximum)
{
    if (!m_file || !(m_mode & kRead) || (m_mode & kNoSignature))
        return 0;
    const CStructTypeDesc* registered = FindRegisteredType(typeName);
    const CStructTypeDesc* stored = FindStoredType(typeName);
    if (!registered || !stored)
        return 0;
    const CStorageBlockArray& blocks = CurrentBlocks();
    // Without a buffer or a maximum this only counts the current chunk's records of the type, so a
    // caller can size its buffer first. That buffer needs room for maximum records of the
    // registered size.
    if (!buffer || maximum <= 0) {
        int64_t count = 0;
        for (const CStorageBlock& block : blocks.Blocks()) {
            if (block.typeIndex == stored->GetTypeIndex())
                count += block.count;
        }
        return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
    }

    // The quick path needs the stored fields to be plain and to agree with the registered ones in
    // order, name and size. One array or one moved field sends the records through the matching by
    // name.
    bool direct = stored->GetFields().size() <= registered->GetFields().size();
    for (std::size_t i = 0; direct && i < stored->GetFields().size(); ++i) {
        const CStructFieldDesc& s = stored->GetFields()[i];
        const CStructFieldDesc& r = registered->GetFields()[i];
        direct = s.kind == CStructFieldDesc::kPlain && r.kind == CStructFieldDesc::kPlain && s.name == r.name &&
                 s.size == r.size;
    }

    // Reading may not run into the directory.
    const int64_t savedSize = m_fileSize;
    m_fileSize = m_directoryOffset;
    const std::size_t stride = registered->GetRecordSize();
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t read = 0;
    for (const CStorageBlock& block : blocks.Blocks()) {
        if (read >= maximum)
            break;
        if (block.typeIndex != stored->GetTypeIndex())
            continue;
        if (!Seek(block.offset)) {
            m_damaged = true;
            break;
        }
        for (int64_t r = 0; r < block.count && read < maximum; ++r) {
            // The slot follows the total read so far and not the place in the block: blocks of 3
            // and 2 records fill slots 0 to 2 and 3 to 4.
            if (!ReadRecord(*stored, *registered, direct, out + static_cast<std::size_t>(read) * stride)) {
                m_damaged = true;
                break;
            }
            ++read;
        }
        if (m_damaged)
            break;
    }
    m_fileSize = savedSize;
    if (m_damaged)
        Fail("record data runs past the records");
    // After damage this is the number of records completed before it, and those remain usable.
    return read;
}

int32_t CStructStorage::Close()
{
    // Without a file, 0 is returned, but the mode is still reset so that Open works again.
    if (!m_file) {
        m_mode = -1;
        m_current = nullptr;
        return 0;
    }
    if (m_mode & kWrite) {
        std::fseek(m_file, 0, SEEK_END);
        // Written in the order ReadTypeTable insists on, each offset taken just before its
        // section. With no types registered, directory and type table take 4 bytes each and the
        // trailer 8, so the file ends 16 bytes after this position.
        m_directoryOffset = static_cast<int64_t>(std::ftell(m_file));
        // No operation creates chunks or blocks in write mode: an empty directory.
        WriteInt(m_file, 0);
        m_typeTableOffset = static_cast<int64_t>(std::ftell(m_file));
        WriteInt(m_file, static_cast<int32_t>(m_registered.size()));
        // Types have to be registered before Close to reach the file.
        for (const CStructTypeDesc& type : m_registered) {
            WriteInt(m_file, type.GetTypeIndex());
            WriteName32(m_file, type.GetName());
            WriteInt(m_file, static_cast<int32_t>(type.GetFields().size()));
            for (const CStructFieldDesc& field : type.GetFields()) {
                WriteInt(m_file, field.kind);
                WriteName32(m_file, field.name);
                WriteInt(m_file, field.size);
                if (field.kind != CStructFieldDesc::kPlain)
                    WriteName32(m_file, field.countName);
            }
        }
        // The type table's offset goes first, as ReadTypeTable expects.
        WriteInt(m_file, static_cast<int32_t>(m_typeTableOffset));
        WriteInt(m_file, static_cast<int32_t>(m_directoryOffset));
    }
    std::fclose(m_file);
    m_file = nullptr;
    m_mode = -1;
    m_current = nullptr;
    return 1;
}
