/*
 * Converts between scrambled pack files on disk and plain entries in memory, and builds the lookup
 * keys for packs and zips. Reading starts at the end: the count in the last four bytes gives the
 * size of the directory, which is loaded and descrambled whole before its records are checked in
 * turn. Writing builds the directory first, then puts out data, directory and count in that order.
 * The reader reports refusals through the log, the writer through its error string.
 */
#include "core/PackFile.h"

#include "core/AsciiCase.h"

#include "core/Log.h"

#include <climits>
#include <cstring>

namespace {

std::string_view DropDotPrefix(std::string_view path)
{
    if (path.size() >= 2 && path[0] == '.' && (path[1] == '\\' || path[1] == '/'))
        path.remove_prefix(2);
    return path;
}

// ".\Maps/A.TXT" gives "maps\a.txt" or "maps/a.txt" depending on the separator, so a path finds
// its entry whatever its case or slashes.
std::string LookupName(std::string_view path, char separator)
{
    path = DropDotPrefix(path);
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        out += (c == '\\' || c == '/') ? separator : LowerAscii(c);
    return out;
}

uint32_t ReadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
        | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void Refuse(const std::string& packName, const std::string& why)
{
    LogText(nullptr, ("Pack file " + packName + " refused: " + why).c_str());
}

} // namespace

// Bytes are converted independently of their neighbours. Stored 0x27 becomes 0x82 after the XOR
// and 0x41 after the rotation.
void DescramblePackBytes(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] = DescramblePackByte(bytes[i]);
}

void ScramblePackBytes(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] = ScramblePackByte(bytes[i]);
}

std::string PackLookupName(std::string_view path)
{
    return LookupName(path, '\\');
}

std::string ZipLookupName(std::string_view path)
{
    return LookupName(path, '/');
}

bool ReadPackDirectory(FILE* file, const std::string& packName, std::vector<PackDirEntry>& entries)
{
    entries.clear();
    if (!file || std::fseek(file, 0, SEEK_END) != 0) {
        Refuse(packName, "cannot seek");
        return false;
    }
    long end = std::ftell(file);
    if (end < 0) {
        Refuse(packName, "cannot tell its size");
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(end);
    if (fileSize < 4) {
        Refuse(packName, "shorter than its entry count");
        return false;
    }
    uint8_t countBytes[4];
    if (std::fseek(file, static_cast<long>(fileSize - 4), SEEK_SET) != 0
        || std::fread(countBytes, 1, 4, file) != 4) {
        Refuse(packName, "cannot read its entry count");
        return false;
    }
    // The signed cast turns the stored bytes FE FF FF FF into -2, meaning two entries. Holding it
    // in 64 bits lets even INT32_MIN be negated below without overflow.
    const int64_t stored = static_cast<int32_t>(ReadLe32(countBytes));
    if (stored == 0)
        return true;
    if (stored > 0) {
        Refuse(packName, "entry count " + std::to_string(stored) + " is not negated");
        return false;
    }
    const uint64_t count = static_cast<uint64_t>(-stored);
    // Bounds the allocation below: a 1000-byte file has room for 996 / 144 = 6 records. With two
    // entries its directory starts at 1000 - 4 - 288 = 708.
    if (count > (fileSize - 4) / kPackRecordSize) {
        Refuse(packName, std::to_string(count) + " entries do not fit in "
            + std::to_string(fileSize) + " bytes");
        return false;
    }
    const uint64_t directoryStart = fileSize - 4 - count * kPackRecordSize;
    std::vector<uint8_t> directory(count * kPackRecordSize);
    if (std::fseek(file, static_cast<long>(directoryStart), SEEK_SET) != 0
        || std::fread(directory.data(), 1, directory.size(), file) != directory.size()) {
        Refuse(packName, "cannot read its directory");
        return false;
    }
    DescramblePackBytes(directory.data(), directory.size());

    entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* record = directory.data() + i * kPackRecordSize;
        // The search stops after 128 bytes, so a name without a NUL cannot run on into the offset
        // field.
        const void* nul = std::memchr(record, 0, kPackNameSize);
        if (!nul) {
            entries.clear();
            Refuse(packName, "entry " + std::to_string(i) + " has an unterminated name");
            return false;
        }
        std::string_view rawName(reinterpret_cast<const char*>(record),
            static_cast<const uint8_t*>(nul) - record);
        PackDirEntry entry;
        entry.name = PackLookupName(rawName);
        entry.offset = ReadLe32(record + 128);
        entry.size = ReadLe32(record + 132);
        entry.reserved[0] = ReadLe32(record + 136);
        entry.reserved[1] = ReadLe32(record + 140);
        // Comes before the range check, so a nameless record is dropped whatever its offset and
        // size hold. A name of just ".\" counts as nameless too.
        if (entry.name.empty())
            continue;
        // The sum is taken in 64 bits, so an offset near 4 GB cannot wrap round and pass. The size
        // limit lets PakFind cast to int32_t.
        if (entry.size > static_cast<uint32_t>(INT32_MAX)
            || static_cast<uint64_t>(entry.offset) + entry.size > fileSize) {
            entries.clear();
            Refuse(packName, "entry " + std::to_string(i) + " (" + entry.name + ") lies outside the file: offset "
                + std::to_string(entry.offset) + ", size " + std::to_string(entry.size));
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

// The entries are checked and the directory is built before the file is opened, so rejected input
// leaves an existing file at path untouched.
bool WritePackFile(const std::string& path, const std::vector<PackFileSource>& entries, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (entries.size() > static_cast<size_t>(INT32_MAX))
        return fail("too many entries");

    std::vector<uint8_t> directory(entries.size() * kPackRecordSize, 0);
    uint64_t offset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackFileSource& entry = entries[i];
        std::string_view name = DropDotPrefix(entry.name);
        if (name.empty())
            return fail("an entry has an empty name");
        if (name.size() >= kPackNameSize)
            return fail("name longer than " + std::to_string(kPackNameSize - 1) + " bytes: " + entry.name);
        if (name.find('\0') != std::string_view::npos)
            return fail("name holds a NUL byte: " + entry.name);
        if (entry.data.size() > static_cast<size_t>(INT32_MAX))
            return fail("entry larger than 2 GB: " + entry.name);
        if (offset + entry.data.size() > UINT32_MAX)
            return fail("the entry data passes 4 GB at " + entry.name);

        uint8_t* record = directory.data() + i * kPackRecordSize;
        // The zero-filled record supplies the terminating NUL. Case is kept here; PackLookupName
        // lowers it on reading.
        for (size_t c = 0; c < name.size(); ++c)
            record[c] = static_cast<uint8_t>(name[c] == '/' ? '\\' : name[c]);
        // Offsets hold only because the loop below writes the data first and in this same order:
        // entries of 10 and 5 bytes get offsets 0 and 10.
        WriteLe32(record + 128, static_cast<uint32_t>(offset));
        WriteLe32(record + 132, static_cast<uint32_t>(entry.data.size()));
        offset += entry.data.size();
    }
    ScramblePackBytes(directory.data(), directory.size());

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return fail("cannot create " + path);
    bool ok = true;
    std::vector<uint8_t> chunk;
    for (const PackFileSource& entry : entries) {
        chunk = entry.data;
        ScramblePackBytes(chunk.data(), chunk.size());
        if (!chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size())
            ok = false;
    }
    uint8_t countBytes[4];
    // No entries gives a count of 0, which ReadPackDirectory accepts as an empty pack.
    WriteLe32(countBytes, static_cast<uint32_t>(-static_cast<int64_t>(entries.size())));
    if (!directory.empty() && std::fwrite(directory.data(), 1, directory.size(), file) != directory.size())
        ok = false;
    if (std::fwrite(countBytes, 1, 4, file) != 4)
        ok = false;
    // Closing flushes buffered bytes, so a full disk may show up only here.
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok) {
        std::remove(path.c_str());
        return fail("cannot write " + path);
    }
    return true;
}
