#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// A data file opened for reading comes from the first place that has it: the loose
// file (found through the path resolver), the packs "data.pak", "data1.pak" ..
// "data9.pak" (a later pack wins), then "data.zip". Pack and zip entries are read
// whole into memory at open. Opening for writing always gives a plain file.
//
// The pack and zip indexes are built once, on the first lookup that reaches them,
// and shared by all threads under one lock.
struct PackStream {
    uint8_t* data = nullptr; // the entry's bytes; null for a loose file
    int32_t position = 0;    // read position in data
    int32_t size = 0;        // byte count of data
    FILE* file = nullptr;    // the loose file; null in memory
    bool text = false;       // loose file opened in text mode: CR LF reads as LF
};

// mode as fopen's. 'w'/'W' first: a plain file or null. Otherwise the loose file,
// then the packs and the zip; null when none has it. A mode without 'b' (or with 't')
// is text mode: CR LF line ends of a loose file read as a single LF.
PackStream* PackStreamOpen(const char* path, const char* mode);

// Whole elements read, as fread. In memory the count is cut to the bytes left.
size_t PackStreamRead(void* buffer, size_t elementSize, size_t count, PackStream* stream);

// 0 or -1, as fseek (whence SEEK_SET/SEEK_CUR/SEEK_END). In memory the new position
// must lie in 0..size, else the position stays.
int PackStreamSeek(PackStream* stream, long offset, int whence);

// The position, or -1 for a null stream.
long PackStreamTell(PackStream* stream);

// One line of at most bufferSize - 1 bytes with its line end as "\n". A loose file
// gives null at its end, as fgets. In memory a doubled backslash reads as one, and at
// the end of the data the result is an empty string: test the end with PackStreamEof.
char* PackStreamGets(char* buffer, int bufferSize, PackStream* stream);

// True for a null stream, at the end of the data, or when a loose file's end-of-file
// flag is set.
bool PackStreamEof(PackStream* stream);

// Frees the data, closes the file and frees the stream. Returns 1 (0 for null).
int PackStreamClose(PackStream* stream);

// Reads the pack entry for path into a new buffer owned by stream (data, size and a
// zero position are set). size may be null. False when no pack has the entry or it
// cannot be read.
bool PakFind(const char* path, PackStream* stream, int32_t* size);

// PakFind, then the zip. stream and size must be given.
bool ZipFind(const char* path, PackStream* stream, int32_t* size);

// Closes the packs and the zip and forgets both indexes, so that the next lookup
// indexes the working folder afresh. For tests and shutdown; no stream is affected.
void ResetArchiveIndexes();
