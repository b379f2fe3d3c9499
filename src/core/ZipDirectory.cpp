/*
 * Checks that a zip archive's central directory is whole, without reading the archived files
 * themselves. It loads the tail of the file, looks there for a zip64 end record and, failing that,
 * for the plain one, and brings either into the same EndRecord form. The sizes in that record are
 * then tested against the file before the directory is loaded and walked entry by entry. The first
 * failed test ends the check with its reason in why, which stays untouched on success.
 */
#include "core/ZipDirectory.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;      // "PK\5\6"
constexpr uint32_t kLocator64Signature = 0x07064b50; // "PK\6\7"
constexpr uint32_t kEnd64Signature = 0x06064b50;    // "PK\6\6"
constexpr uint32_t kEntrySignature = 0x02014b50;    // "PK\1\2"
constexpr size_t kEndSize = 22, kLocator64Size = 20, kEnd64Size = 56, kEntrySize = 46;
constexpr uint64_t kSearchSpan = 0xFFFF; // the longest archive comment

// Starts at the highest byte, so the stored bytes 50 4B 05 06 give 0x06054b50. At most 8 bytes fit
// the result.
uint64_t Le(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// fseek takes a long, so a larger offset is refused before the cast could change it. A short read
// counts as failure.
bool ReadAt(FILE* file, uint64_t offset, uint8_t* out, size_t count)
{
    return offset <= static_cast<uint64_t>(LONG_MAX) && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(out, 1, count, file) == count;
}

bool Fail(std::string& why, std::string reason)
{
    why = std::move(reason);
    return false;
}

// The file offset of the last signature in the tail (which starts at tailStart), never
// offset 0, as the unzip library searches; 0 when there is none.
uint64_t FindLast(const std::vector<uint8_t>& tail, uint64_t tailStart, uint32_t signature)
{
    // Walking back from the end makes the last match win. Counting the end of the window rather
    // than its start keeps the unsigned index from wrapping, and a tail under 4 bytes skips the
    // loop.
    for (size_t end = tail.size(); end >= 4; --end) {
        const size_t at = end - 4;
        if (Le(&tail[at], 4) == signature && tailStart + at != 0)
            return tailStart + at;
    }
    return 0;
}

struct EndRecord {
    uint64_t position = 0; // of the end record the directory ends at
    uint64_t disk = 0, directoryDisk = 0, entriesHere = 0, entries = 0;
    uint64_t directorySize = 0, directoryOffset = 0;
};

// The zip64 end record, when a sound locator leads to one.
bool FindEnd64(FILE* file, uint64_t fileSize, const std::vector<uint8_t>& tail, uint64_t tailStart, EndRecord& end,
    bool& broken)
{
    broken = false;
    const uint64_t locator = FindLast(tail, tailStart, kLocator64Signature);
    uint8_t l[kLocator64Size];
    // The locator must name disk 0 and a total of one disk; otherwise the caller falls back to the
    // plain end record.
    if (locator == 0 || !ReadAt(file, locator, l, sizeof l) || Le(l + 4, 4) != 0 || Le(l + 16, 4) != 1)
        return false;
    const uint64_t position = Le(l + 8, 8);
    uint8_t e[kEnd64Size];
    if (position >= fileSize || !ReadAt(file, position, e, 4) || Le(e, 4) != kEnd64Signature)
        return false;
    // The signature has matched by now, so a short read is damage and not a reason to fall back.
    // With 1000 bytes and position 960, the signature can be read but not all 56 bytes. True with
    // broken set leaves end unfilled, so the caller must test broken first.
    if (!ReadAt(file, position, e, sizeof e)) {
        broken = true;
        return true;
    }
    end.position = position;
    end.disk = Le(e + 16, 4);
    end.directoryDisk = Le(e + 20, 4);
    end.entriesHere = Le(e + 24, 8);
    end.entries = Le(e + 32, 8);
    end.directorySize = Le(e + 40, 8);
    end.directoryOffset = Le(e + 48, 8);
    return true;
}

} // namespace

// The file position is moved and not restored.
bool CheckZipDirectory(FILE* file, std::string& why)
{
    if (!file || std::fseek(file, 0, SEEK_END) != 0)
        return Fail(why, "cannot seek");
    const long end = std::ftell(file);
    if (end < 0)
        return Fail(why, "cannot tell its size");
    const uint64_t fileSize = static_cast<uint64_t>(end);
    const uint64_t tailStart = fileSize > kSearchSpan ? fileSize - kSearchSpan : 0;
    std::vector<uint8_t> tail(fileSize - tailStart);
    if (!ReadAt(file, tailStart, tail.data(), tail.size()))
        return Fail(why, "cannot read its end");

    EndRecord record;
    bool broken = false;
    if (!FindEnd64(file, fileSize, tail, tailStart, record, broken)) {
        const uint64_t position = FindLast(tail, tailStart, kEndSignature);
        if (position == 0)
            return Fail(why, "no end of central directory record");
        // The tail runs to the end of the file, so this also keeps the field reads below inside
        // it.
        if (fileSize - position < kEndSize)
            return Fail(why, "end of central directory record cut short");
        const uint8_t* e = &tail[position - tailStart];
        record.position = position;
        record.disk = Le(e + 4, 2);
        record.directoryDisk = Le(e + 6, 2);
        record.entriesHere = Le(e + 8, 2);
        record.entries = Le(e + 10, 2);
        record.directorySize = Le(e + 12, 4);
        record.directoryOffset = Le(e + 16, 4);
    } else if (broken) {
        return Fail(why, "zip64 end of central directory record cut short");
    }
    if (record.disk != 0 || record.directoryDisk != 0 || record.entriesHere != record.entries)
        return Fail(why, "spans several disks");
    // The size is compared first so that the subtraction cannot wrap. With the end record at 1000
    // and a size of 200, offsets up to 800 pass; an offset of 700 means 100 bytes precede the
    // archive, and the directory is read at 800. The test also keeps the buffer below smaller than
    // the file.
    if (record.directorySize > record.position || record.directoryOffset > record.position - record.directorySize)
        return Fail(why, "central directory of " + std::to_string(record.directorySize) + " bytes at offset " +
                             std::to_string(record.directoryOffset) + " runs past its end record at " +
                             std::to_string(record.position));

    // The directory ends at the end record; any bytes before the archive shift it.
    std::vector<uint8_t> directory(static_cast<size_t>(record.directorySize));
    if (!ReadAt(file, record.position - record.directorySize, directory.data(), directory.size()))
        return Fail(why, "cannot read its central directory");
    // The library stops after the given count, or at the first unreadable record when
    // the count is 0 or 65535.
    const bool toTheEnd = record.entries == 0 || record.entries == 0xFFFF;
    uint64_t index = 0;
    for (size_t pos = 0; toTheEnd ? pos < directory.size() : index < record.entries; ++index) {
        const size_t left = directory.size() - pos;
        // The length test comes first, so the signature is never read past the buffer. If the
        // count is 3 but only two entries exist, index 2 finds nothing left and is reported
        // missing.
        if (left < kEntrySize || Le(&directory[pos], 4) != kEntrySignature)
            return Fail(why, "central directory entry " + std::to_string(index) + " of " +
                                 std::to_string(record.entries) + " missing");
        const uint8_t* r = &directory[pos];
        // The fixed part is followed by a name, an extra field and a comment, whose lengths it
        // holds: a 9-byte name alone makes 55 bytes.
        const size_t length = kEntrySize + Le(r + 28, 2) + Le(r + 30, 2) + Le(r + 32, 2);
        if (length > left)
            return Fail(why, "central directory entry " + std::to_string(index) + " runs past the directory");
        pos += length;
    }
    return true;
}
