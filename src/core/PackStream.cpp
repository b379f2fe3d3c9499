/*
 * Gives callers one stdio-like stream over loose files, packs and a zip. PackStreamOpen tries the
 * loose file first; failing that, ZipFind looks in the packs through PakFind and then in data.zip.
 * An archive entry is decoded whole into memory owned by the stream, so later calls on it need no
 * lock, while a loose file keeps its FILE handle. The read, seek, tell, gets and end-of-file calls
 * therefore branch on whether the stream has a file. The indexes are built on first use and kept
 * until ResetArchiveIndexes.
 */
#include "core/PackStream.h"

#include "core/Log.h"
#include "core/PackFile.h"
#include "core/PathResolver.h"
#include "core/ZipDirectory.h"

#include <unzip.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Where one pack entry lies. The FILE handle belongs to ArchiveState::packFiles and is closed by
// ResetArchiveIndexes, so use it only under the lock.
struct PackRecord {
    FILE* file = nullptr;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t reserved[2] = {0, 0};
    const char* packName = "";
};

// Everything the archive shares between threads, behind one lock: the indexes, the
// pack files (a seek followed by a read) and the zip handle.
struct ArchiveState {
    // Not recursive: code that runs under it, including the path resolving and logging done while
    // indexing, must not come back into PakFind, ZipFind or ResetArchiveIndexes.
    std::mutex lock;

    bool packsIndexed = false;
    std::vector<FILE*> packFiles;
    std::map<std::string, PackRecord> packIndex;

    bool zipIndexed = false;
    unzFile zip = nullptr;
    uint64_t zipFileSize = 0;
    std::map<std::string, unz64_file_pos> zipIndex;
};

// Never destroyed: streams may still be opened while other statics go away at exit.
ArchiveState& Archive()
{
    static ArchiveState* state = new ArchiveState;
    return *state;
}

// The order is the priority: IndexPacks goes from left to right and a later pack replaces equal
// names, so data9.pak beats data.pak.
const char* const kPackNames[10] = {"data.pak", "data1.pak", "data2.pak", "data3.pak", "data4.pak",
    "data5.pak", "data6.pak", "data7.pak", "data8.pak", "data9.pak"};

bool IsRegularFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

void IndexPacks(ArchiveState& state)
{
    // Set before the work, so missing or refused packs are not tried again at each lookup;
    // ResetArchiveIndexes is what permits a retry.
    state.packsIndexed = true;
    for (const char* name : kPackNames) {
        std::string path = ResolvePathForRead(name);
        if (path.empty() || !IsRegularFile(path))
            continue;
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            continue;
        std::vector<PackDirEntry> entries;
        if (!ReadPackDirectory(file, name, entries) || entries.empty()) {
            std::fclose(file);
            continue;
        }
        state.packFiles.push_back(file);
        for (PackDirEntry& entry : entries) {
            // Finds or creates the record, and the fields are then overwritten, so the last of
            // several equal names wins, within one pack and across packs.
            PackRecord& record = state.packIndex[std::move(entry.name)];
            record.file = file;
            record.offset = entry.offset;
            record.size = entry.size;
            record.reserved[0] = entry.reserved[0];
            record.reserved[1] = entry.reserved[1];
            record.packName = name;
        }
    }
}

void IndexZip(ArchiveState& state)
{
    state.zipIndexed = true;
    std::string path = ResolvePathForRead("data.zip");
    if (path.empty() || !IsRegularFile(path))
        return;
    std::error_code ec;
    state.zipFileSize = std::filesystem::file_size(path, ec);
    // A damaged directory is refused before the unzip library walks it: records that
    // run past the file make it read byte by byte to 64 KB past the end.
    std::string why = "cannot be opened";
    FILE* file = std::fopen(path.c_str(), "rb");
    const bool sound = file && CheckZipDirectory(file, why);
    if (file)
        std::fclose(file);
    if (!sound) {
        LogText(nullptr, ("Zip file " + path + " refused: " + why).c_str());
        return;
    }
    state.zip = unzOpen64(path.c_str());
    if (!state.zip) {
        LogText(nullptr, ("Zip file " + path + " refused: not a readable zip archive").c_str());
        return;
    }
    std::vector<char> name(0x10000 + 1);
    int result = unzGoToFirstFile(state.zip);
    for (; result == UNZ_OK; result = unzGoToNextFile(state.zip)) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(state.zip, &info, name.data(), name.size() - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        size_t length = info.size_filename < name.size() - 1 ? info.size_filename : name.size() - 1;
        std::string key = ZipLookupName(std::string_view(name.data(), strnlen(name.data(), length)));
        unz64_file_pos position;
        if (key.empty() || unzGetFilePos64(state.zip, &position) != UNZ_OK)
            continue;
        // A case-blind search finds the first of two names that differ in case only.
        state.zipIndex.emplace(std::move(key), position);
    }
    if (result != UNZ_END_OF_LIST_OF_FILE && result != UNZ_OK)
        LogText(nullptr, ("Zip file " + path + ": damaged directory, " + std::to_string(state.zipIndex.size())
            + " entries usable").c_str());
}

void LogZipEntry(const std::string& key, const char* why)
{
    LogText(nullptr, ("Zip entry " + key + " refused: " + why).c_str());
}

// The entry's bytes from the zip, or null. Runs under the archive lock.
uint8_t* ReadZipEntry(ArchiveState& state, const std::string& key, int32_t& size)
{
    // Moving to an entry changes the shared zip handle, so the lock must cover everything from
    // here to the closing of the entry.
    auto it = state.zipIndex.find(key);
    if (it == state.zipIndex.end() || unzGoToFilePos64(state.zip, &it->second) != UNZ_OK)
        return nullptr;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(state.zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return nullptr;
    // Deflate cannot shrink data by more than about 1:1032, so a larger claim is false;
    // it would only make us allocate up to 2 GB for a tiny entry.
    const uint64_t packed = info.compressed_size, unpacked = info.uncompressed_size;
    // Stored entries (method 0) must have equal sizes. For deflate, 10 packed bytes allow at most
    // 10 * 1032 + 1032 = 11352. The INT32_MAX limit lets the size be returned as an int32_t.
    if (unpacked > static_cast<uint64_t>(INT32_MAX) || packed > state.zipFileSize
        || (info.compression_method == 0 && unpacked != packed)
        || (info.compression_method == Z_DEFLATED && unpacked > packed * 1032 + 1032)) {
        LogZipEntry(key, "sizes do not fit the archive");
        return nullptr;
    }
    if (unzOpenCurrentFile(state.zip) != UNZ_OK)
        return nullptr;
    // An empty entry still gets one byte, so success gives a non-null pointer; ZipFind takes null
    // as failure.
    uint8_t* data = new (std::nothrow) uint8_t[unpacked ? unpacked : 1];
    if (!data) {
        unzCloseCurrentFile(state.zip);
        return nullptr;
    }
    uint64_t got = 0;
    // One call may return less than asked for. A result of 0 or an error leaves got short, which
    // the check after closing turns into a failure.
    while (got < unpacked) {
        int read = unzReadCurrentFile(state.zip, data + got, static_cast<unsigned>(unpacked - got));
        if (read <= 0)
            break;
        got += static_cast<uint64_t>(read);
    }
    // Closing after the last byte checks the CRC.
    int closed = unzCloseCurrentFile(state.zip);
    if (got != unpacked || closed != UNZ_OK) {
        LogZipEntry(key, closed == UNZ_CRCERROR ? "checksum mismatch" : "damaged data");
        delete[] data;
        return nullptr;
    }
    size = static_cast<int32_t>(unpacked);
    return data;
}

// Takes ownership of data, which must come from new[] because it is freed with delete[]. Reusing a
// stream frees its former buffer and rewinds it.
void SetStreamData(PackStream* stream, uint8_t* data, int32_t size)
{
    delete[] stream->data;
    stream->data = data;
    stream->size = size;
    stream->position = 0;
}

bool HasChar(const char* text, char c)
{
    return std::strchr(text, c) != nullptr;
}

// fread for a text-mode loose file: each CR LF is delivered as LF.
size_t ReadText(uint8_t* out, size_t elementSize, size_t count, FILE* file)
{
    const size_t wanted = count > SIZE_MAX / elementSize ? (SIZE_MAX / elementSize) * elementSize
                                                         : count * elementSize;
    size_t got = 0;
    // Dropping a CR leaves room in the buffer, so reading goes on until it is full or the file
    // ends. With wanted = 3, the file "a\r\nb" gives "a\n" on the first pass and 'b' on the
    // second.
    while (got < wanted) {
        size_t read = std::fread(out + got, 1, wanted - got, file);
        if (read == 0)
            break;
        size_t kept = got;
        // Compacts in place: kept never passes i, so no byte is overwritten before it has been
        // looked at.
        for (size_t i = got; i < got + read; ++i) {
            uint8_t c = out[i];
            if (c == '\r') {
                bool lf;
                if (i + 1 < got + read) {
                    lf = out[i + 1] == '\n';
                } else {
                    // The CR is the last byte of this block, so the next one must come from the
                    // file. An LF takes the CR's place; another byte is pushed back and the CR is
                    // kept.
                    int next = std::getc(file);
                    lf = next == '\n';
                    if (!lf && next != EOF)
                        std::ungetc(next, file);
                    if (lf) {
                        out[kept++] = '\n';
                        continue;
                    }
                }
                if (lf)
                    continue; // the LF that follows is kept
            }
            out[kept++] = c;
        }
        got = kept;
    }
    return got / elementSize;
}

// n counts source bytes, not written ones, and starts at no more than bufferSize - 1, so the NUL
// fits. A doubled backslash becomes one but uses up two of n: the four bytes a\\b come out as a\b.
// At the end of the data the result is an empty string, not null.
char* GetsInMemory(char* buffer, int bufferSize, PackStream* stream)
{
    const int64_t left = static_cast<int64_t>(stream->size) - stream->position;
    int64_t n = static_cast<int64_t>(bufferSize) - 1 < left ? static_cast<int64_t>(bufferSize) - 1 : left;
    int out = 0;
    const uint8_t* data = stream->data;
    while (n > 0) {
        char c = static_cast<char>(data[stream->position]);
        if (c == '\\' && stream->position + 1 < stream->size && data[stream->position + 1] == '\\') {
            ++stream->position; // the first of two backslashes is skipped
            // The position already rests on the second backslash, so the next call starts with
            // that one.
            if (--n == 0)
                break;
        }
        ++stream->position;
        --n;
        if (c == '\n') {
            if (out > 0 && buffer[out - 1] == '\r')
                --out;
            buffer[out++] = '\n';
            break;
        }
        buffer[out++] = c;
    }
    buffer[out] = '\0';
    return buffer;
}

char* GetsText(char* buffer, int bufferSize, FILE* file)
{
    if (!std::fgets(buffer, bufferSize, file))
        return nullptr;
    size_t length = std::strlen(buffer);
    if (length >= 2 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n') {
        buffer[length - 2] = '\n';
        buffer[length - 1] = '\0';
    } else if (length >= 1 && buffer[length - 1] == '\r' && length + 1 == static_cast<size_t>(bufferSize)) {
        // The buffer ended between CR and LF: the pair still reads as one LF.
        int next = std::getc(file);
        if (next == '\n')
            buffer[length - 1] = '\n';
        else if (next != EOF)
            std::ungetc(next, file);
    }
    return buffer;
}

} // namespace

bool PakFind(const char* path, PackStream* stream, int32_t* size)
{
    if (!path || !stream)
        return false;
    const std::string key = PackLookupName(path);
    ArchiveState& state = Archive();
    uint8_t* data = nullptr;
    PackRecord record;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.packsIndexed)
            IndexPacks(state);
        auto it = state.packIndex.find(key);
        if (it == state.packIndex.end())
            return false;
        // Copied out, because ResetArchiveIndexes may clear the map once the lock is released and
        // the size is still needed then.
        record = it->second;
        data = new (std::nothrow) uint8_t[record.size ? record.size : 1];
        if (!data)
            return false;
        if (std::fseek(record.file, static_cast<long>(record.offset), SEEK_SET) != 0
            || std::fread(data, 1, record.size, record.file) != record.size) {
            delete[] data;
            LogText(nullptr, ("Pack entry " + key + " in " + record.packName + " cannot be read").c_str());
            return false;
        }
    }
    // Works on this call's own buffer, so other threads need not wait for it.
    DescramblePackBytes(data, record.size);
    SetStreamData(stream, data, static_cast<int32_t>(record.size));
    if (size)
        *size = static_cast<int32_t>(record.size);
    return true;
}

bool ZipFind(const char* path, PackStream* stream, int32_t* size)
{
    if (!path || !stream || !size)
        return false;
    // Must run before the lock is taken, because PakFind locks the same mutex. It also makes a
    // pack entry win over a zip entry of the same name.
    if (PakFind(path, stream, size))
        return true;
    const std::string key = ZipLookupName(path);
    ArchiveState& state = Archive();
    uint8_t* data = nullptr;
    int32_t dataSize = 0;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.zipIndexed)
            IndexZip(state);
        if (!state.zip)
            return false;
        data = ReadZipEntry(state, key, dataSize);
    }
    if (!data)
        return false;
    SetStreamData(stream, data, dataSize);
    *size = dataSize;
    return true;
}

// Open streams carry on: those from an archive hold their own copy of the data, and loose ones own
// their file. The next lookup builds the indexes again.
void ResetArchiveIndexes()
{
    ArchiveState& state = Archive();
    std::lock_guard<std::mutex> guard(state.lock);
    for (FILE* file : state.packFiles)
        std::fclose(file);
    state.packFiles.clear();
    state.packIndex.clear();
    state.packsIndexed = false;
    if (state.zip)
        unzClose(state.zip);
    state.zip = nullptr;
    state.zipFileSize = 0;
    state.zipIndex.clear();
    state.zipIndexed = false;
}

PackStream* PackStreamOpen(const char* path, const char* mode)
{
    if (!path || !mode || !*mode)
        return nullptr;
    std::string fileMode;
    // 't' is dropped because ReadText and GetsText do the CR LF handling themselves. A capital
    // first letter is lowered, so "Rt" opens as "r".
    for (const char* m = mode; *m; ++m)
        if (*m != 't')
            fileMode += (m == mode && *m >= 'A' && *m <= 'Z') ? static_cast<char>(*m - 'A' + 'a') : *m;
    if (fileMode.empty())
        return nullptr;
    // "r" and "rt" are text, "rb" is binary. This matters for loose files only; PackStreamRead
    // delivers archive bytes with their CR LF pairs intact.
    const bool text = HasChar(mode, 't') || !HasChar(mode, 'b');
    const bool writing = fileMode[0] == 'w';
    const bool creates = writing || fileMode[0] == 'a' || HasChar(mode, '+');

    std::string loose = creates ? ResolvePathForWrite(path) : ResolvePathForRead(path);
    if (!loose.empty()) {
        std::error_code ec;
        FILE* file = std::filesystem::is_directory(loose, ec) ? nullptr : std::fopen(loose.c_str(), fileMode.c_str());
        if (file) {
            PackStream* stream = new PackStream;
            stream->file = file;
            stream->text = text;
            return stream;
        }
    }
    // Archive entries are only read, so a failed create must not hand back an existing entry
    // instead.
    if (writing)
        return nullptr;

    PackStream* stream = new PackStream;
    int32_t size = 0;
    if (ZipFind(path, stream, &size))
        return stream;
    delete stream;
    return nullptr;
}

size_t PackStreamRead(void* buffer, size_t elementSize, size_t count, PackStream* stream)
{
    if (!stream || !buffer || elementSize == 0 || count == 0)
        return 0;
    if (stream->file) {
        if (stream->text)
            return ReadText(static_cast<uint8_t*>(buffer), elementSize, count, stream->file);
        return std::fread(buffer, elementSize, count, stream->file);
    }
    if (!stream->data || stream->position >= stream->size)
        return 0;
    const size_t left = static_cast<size_t>(stream->size - stream->position);
    // Whole elements only: with 10 bytes left and elements of 4, two are copied, the position
    // moves by 8 and the last 2 bytes stay unread. Dividing also keeps the product below from
    // overflowing.
    const size_t elements = count < left / elementSize ? count : left / elementSize;
    if (elements == 0)
        return 0;
    std::memcpy(buffer, stream->data + stream->position, elements * elementSize);
    stream->position += static_cast<int32_t>(elements * elementSize);
    return elements;
}

int PackStreamSeek(PackStream* stream, long offset, int whence)
{
    if (!stream)
        return -1;
    if (stream->file)
        return std::fseek(stream->file, offset, whence) == 0 ? 0 : -1;
    int64_t base;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = stream->position; break;
    case SEEK_END: base = stream->size; break;
    default: return -1;
    }
    // Tested before adding, so the sum cannot overflow. At position 40 of 100, SEEK_CUR accepts
    // -40 to 60: landing on the end is allowed, passing it is not, and a refused seek leaves the
    // position alone.
    if (offset < -base || offset > stream->size - base)
        return -1;
    stream->position = static_cast<int32_t>(base + offset);
    return 0;
}

long PackStreamTell(PackStream* stream)
{
    if (!stream)
        return -1;
    if (stream->file)
        return std::ftell(stream->file);
    return stream->position;
}

char* PackStreamGets(char* buffer, int bufferSize, PackStream* stream)
{
    if (!stream || !buffer || bufferSize <= 0)
        return nullptr;
    if (stream->file) {
        if (stream->text)
            return GetsText(buffer, bufferSize, stream->file);
        return std::fgets(buffer, bufferSize, stream->file);
    }
    if (!stream->data) {
        buffer[0] = '\0';
        return buffer;
    }
    return GetsInMemory(buffer, bufferSize, stream);
}

bool PackStreamEof(PackStream* stream)
{
    if (!stream)
        return true;
    if (stream->file)
        return std::feof(stream->file) != 0;
    // True as soon as the last byte is consumed, and from the start for an empty entry, whereas
    // feof above turns true only after a read has hit the end.
    return stream->position >= stream->size;
}

// Frees the stream itself, so the pointer must not be used afterwards. The result is 1 for a
// closed stream and 0 for null; that of fclose is not passed on.
int PackStreamClose(PackStream* stream)
{
    if (!stream)
        return 0;
    delete[] stream->data;
    if (stream->file)
        std::fclose(stream->file);
    delete stream;
    return 1;
}
