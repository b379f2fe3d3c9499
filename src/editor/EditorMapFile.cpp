/*
 * Turns an EditorMap into the bytes of a map file and back. The writer appends fields to one
 * growing vector through the Put helpers, and the parser takes them in the same order through a
 * bounds-checked Reader, so a change to one side needs the same change to the other. The parser
 * compares each count with the bytes left before it allocates or loops, which is why the reads
 * inside its loops ignore their results. Values are checked for being finite only after everything
 * has been read.
 */
#include "editor/EditorMapFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// Shifts make the byte order the same on every machine: 0x01020304 is written as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    PutBytes(out, b, 4);
}

void PutI32(std::vector<uint8_t>& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }

// The float's bits are copied into an integer so that they go through the same byte order.
void PutFloat(std::vector<uint8_t>& out, float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

// A text in a zero-padded field; a text that fills the field has no zero.
void PutField(std::vector<uint8_t>& out, const std::string& text, size_t width)
{
    std::vector<uint8_t> field(width, 0);
    std::memcpy(field.data(), text.data(), std::min(text.size(), width));
    PutBytes(out, field.data(), width);
}

// A cursor over bytes it does not own, which must outlive it. A read that does not fit returns
// false and leaves both the position and the output as they were, so m_pos never passes m_size and
// Left() cannot wrap around.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t Left() const { return m_size - m_pos; }
    bool U32(uint32_t& v)
    {
        if (Left() < 4)
            return false;
        const uint8_t* b = m_data + m_pos;
        v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
            (static_cast<uint32_t>(b[3]) << 24);
        m_pos += 4;
        return true;
    }
    bool I32(int32_t& v)
    {
        uint32_t u = 0;
        if (!U32(u))
            return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool Float(float& f)
    {
        uint32_t u = 0;
        if (!U32(u))
            return false;
        std::memcpy(&f, &u, 4);
        return true;
    }
    // The text up to its first zero, never past the field.
    bool Field(std::string& text, size_t width)
    {
        if (Left() < width)
            return false;
        const auto* p = reinterpret_cast<const char*>(m_data + m_pos);
        text.assign(p, strnlen(p, width));
        m_pos += width;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A count read from the file that must be non-negative and whose records, each of
// recordBytes, fit in what is left.
bool CountFits(int32_t count, size_t recordBytes, size_t left)
{
    // The sign is tested before the cast, and the 64-bit product cannot overflow for the record
    // sizes used here. Three names of 256 bytes need 768 bytes left.
    return count >= 0 && static_cast<uint64_t>(count) * recordBytes <= left;
}

} // namespace

// The file has no height count and one count for indices and matrices, so the caller must supply
// columns x rows heights and as many matrices as indices. A 2 x 3 grid with one template and one
// object takes 20 + 8 + 24 + 4 + 256 + 4 + 4 + 64 = 384 bytes.
std::vector<uint8_t> WriteEditorMap(const EditorMap& map)
{
    std::vector<uint8_t> out;
    PutField(out, map.name, kEditorMapNameBytes);
    PutI32(out, map.columns);
    PutI32(out, map.rows);
    for (float h : map.heights)
        PutFloat(out, h);
    PutI32(out, static_cast<int32_t>(map.templates.size()));
    for (const std::string& name : map.templates)
        PutField(out, name, kEditorTemplateNameBytes);
    PutI32(out, static_cast<int32_t>(map.indices.size()));
    for (int32_t index : map.indices)
        PutI32(out, index);
    for (const Matrix4& m : map.matrices)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                PutFloat(out, m.m[r][c]);
    return out;
}

bool ParseEditorMap(const uint8_t* data, size_t size, EditorMap& map, std::string& error)
{
    // The output is cleared first; after a false return it may hold the parts read so far.
    map = EditorMap();
    // Null data counts as empty and ends in the short header error.
    Reader in(data, data ? size : 0);
    if (!in.Field(map.name, kEditorMapNameBytes) || !in.I32(map.columns) || !in.I32(map.rows)) {
        error = "the header is cut short";
        return false;
    }
    // Four bytes a cell; a grid without rows (or columns) holds none.
    if (map.columns < 0 || map.rows < 0 ||
        static_cast<uint64_t>(map.rows) * 4u * static_cast<uint64_t>(map.columns) > in.Left()) {
        error = "the grid size does not fit the file";
        return false;
    }
    // The size was checked in 64 bits against the bytes left, so the file's length bounds this
    // allocation: 10 x 20 cells needed 800 bytes.
    map.heights.resize(static_cast<size_t>(map.columns) * static_cast<size_t>(map.rows));
    for (float& h : map.heights)
        in.Float(h);
    int32_t names = 0;
    // The count is read before Left() is called, so the comparison covers only the bytes after it.
    if (!in.I32(names) || !CountFits(names, kEditorTemplateNameBytes, in.Left())) {
        error = "the template name count does not fit the file";
        return false;
    }
    map.templates.resize(static_cast<size_t>(names));
    for (std::string& name : map.templates)
        in.Field(name, kEditorTemplateNameBytes);
    int32_t objects = 0;
    // Each object takes a 4-byte index and 16 floats of 4 bytes; three objects need 204 bytes.
    if (!in.I32(objects) || !CountFits(objects, 4 + 64, in.Left())) {
        error = "the object count does not fit the file";
        return false;
    }
    map.indices.resize(static_cast<size_t>(objects));
    for (int32_t& index : map.indices)
        in.I32(index);
    map.matrices.resize(static_cast<size_t>(objects));
    for (Matrix4& m : map.matrices)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                in.Float(m.m[r][c]);
    // Infinite or NaN values would pass into the grid's heights and the objects' boxes, so one of
    // them refuses the whole map.
    for (float h : map.heights) {
        if (!std::isfinite(h)) {
            error = "a cell height is not a number";
            return false;
        }
    }
    for (const Matrix4& m : map.matrices) {
        for (int i = 0; i < 16; ++i) {
            if (!std::isfinite(m.Data()[i])) {
                error = "an object matrix is not a number";
                return false;
            }
        }
    }
    // Bytes left over after the last matrix are accepted.
    return true;
}
