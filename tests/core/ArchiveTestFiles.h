#pragma once
// Fixtures for the archive tests: a fresh working folder with the archive indexes
// forgotten, and writers for loose files, packs and zips.
#include "ScopedWorkDir.h"
#include "core/PackFile.h"
#include "core/PackStream.h"

#include <minizip/zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace archive_test {

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline void MakePack(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<PackFileSource> sources;
    for (const auto& [name, data] : entries)
        sources.push_back({name, Bytes(data)});
    std::string error;
    ASSERT_TRUE(WritePackFile(path, sources, &error)) << error;
}

struct ZipSource {
    std::string name;
    std::string data;
    bool stored = false; // no compression
};

inline void MakeZip(const std::string& path, const std::vector<ZipSource>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const ZipSource& entry : entries) {
        ASSERT_EQ(zipOpenNewFileInZip(zip, entry.name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                      entry.stored ? 0 : Z_DEFLATED, entry.stored ? 0 : Z_DEFAULT_COMPRESSION),
            ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// The rest of the stream's bytes.
inline std::string ReadRest(PackStream* stream)
{
    std::string out;
    char chunk[4096];
    size_t got;
    while ((got = PackStreamRead(chunk, 1, sizeof chunk, stream)) > 0)
        out.append(chunk, got);
    return out;
}

// Opens path for reading and returns all its bytes, or "<missing>".
inline std::string OpenAndRead(const std::string& path, const char* mode = "rb")
{
    PackStream* stream = PackStreamOpen(path.c_str(), mode);
    if (!stream)
        return "<missing>";
    std::string out = ReadRest(stream);
    PackStreamClose(stream);
    return out;
}

// A fresh working folder whose packs and zip are indexed afresh.
class ArchiveFolder : public ::testing::Test {
protected:
    void SetUp() override { ResetArchiveIndexes(); }
    void TearDown() override { ResetArchiveIndexes(); }

    bool LogHas(const std::string& text) const { return m_dir.Read("log.txt").find(text) != std::string::npos; }

    ScopedWorkDir m_dir;
};

} // namespace archive_test
