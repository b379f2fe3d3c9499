#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"

// The folder the editor saves its maps to, and the prefix of the map list's paths (the
// resolver finds either spelling).
inline constexpr const char* kEditorMapFolder = "EditorMaps";
inline constexpr const char* kEditorMapListPrefix = "editormaps/";
inline constexpr const char* kEditorMapExtension = ".qimm";
inline constexpr size_t kEditorMapNameBytes = 20;
inline constexpr size_t kEditorTemplateNameBytes = 256;

// An editor map file (".qimm"), little-endian: a 20-byte name, the column and row
// counts, the cell heights column by column, the template names (256 bytes each), then
// for every placed object its template index and its world matrix (16 floats, rows).
struct EditorMap {
    std::string name;
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<float> heights; // columns x rows, column by column
    std::vector<std::string> templates;
    std::vector<int32_t> indices;
    std::vector<Matrix4> matrices;
};

// The file's bytes. Names longer than their field are cut to it.
std::vector<uint8_t> WriteEditorMap(const EditorMap& map);

// Reads a file's bytes. False, with the reason, when the counts do not fit the bytes
// (negative, or more than the rest of the file holds) or the file is cut short. An
// index outside the name list is kept: the loader skips that object.
bool ParseEditorMap(const uint8_t* data, size_t size, EditorMap& map, std::string& error);
