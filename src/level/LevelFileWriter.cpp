/*
 * Turns a level description held in memory into a level file. WriteLevelFile opens the file,
 * registers the record types in index order, writes the arrays chunk by chunk through the Writer
 * helper and closes the file; the result of closing is the result of the whole call. Some arrays
 * are handed over exactly as they lie in memory. Lightmaps, octree nodes and the AI records are
 * first copied field by field into a zeroed byte buffer whose layout comes from the registered
 * type, so their structs need not match the file layout.
 */
#include "level/LevelFileWriter.h"

#include <cstring>
#include <vector>

#include "level/LevelDescription.h"
#include "level/StructStorageWriter.h"

namespace {

// Records laid out as a registered type says, filled field by field.
class RawRecords {
public:
    // The buffer starts zeroed, so bytes that no Put covers reach the file as zeros. The type is
    // held by reference and must outlive this object.
    RawRecords(const CStructTypeDesc& type, uint32_t count)
        : m_type(type), m_stride(type.GetRecordSize()), m_bytes(m_stride * count, 0)
    {
    }
    template <class T>
    void Put(uint32_t record, const char* name, const T& value)
    {
        PutBytes(record, name, &value, sizeof value);
    }
    // The size has to match the registered field, because a longer copy would run on into the
    // field behind it.
    void PutBytes(uint32_t record, const char* name, const void* data, std::size_t size)
    {
        // Records lie back to back: with a stride of 20, a field at offset 8 of record 2 lands at
        // 20 * 2 + 8 = 48. A negative offset skips the copy and leaves the zeros in place.
        const int64_t at = m_type.GetFieldOffset(name);
        if (at >= 0)
            std::memcpy(m_bytes.data() + m_stride * record + at, data, size);
    }
    const void* Data() const { return m_bytes.data(); }

private:
    const CStructTypeDesc& m_type;
    // Must stay declared before m_bytes: members are initialised in declaration order, and the
    // size of m_bytes is computed from the stride.
    std::size_t m_stride;
    std::vector<uint8_t> m_bytes;
};

struct Writer {
    CStructStorageWriter& out;
    // Borrowed array in registration order; Type scans kTypeCount entries, so it must hold at
    // least that many.
    const CStructTypeDesc* types;

    const CStructTypeDesc& Type(const char* name) const
    {
        for (int32_t i = 0; i < CLevelDescription::kTypeCount; ++i) {
            if (types[i].GetName() == name)
                return types[i];
        }
        return types[0];
    }

    // Writes structs as they lie in memory. With a null chunk name the records go out at the
    // current position, which lets the header stand without a chunk and lets two arrays share one.
    // An empty or null array leaves no empty chunk behind.
    template <class T>
    void Plain(const char* chunk, const char* type, const T* records, uint32_t count)
    {
        if (!records || count == 0)
            return;
        if (chunk)
            out.BeginChunk(chunk);
        out.WriteRecords(type, records, static_cast<int32_t>(count));
        if (chunk)
            out.EndChunk();
    }

    // The count must be the one the buffer was built with, since it decides how many records are
    // read from Data().
    void Raw(const char* chunk, const char* type, const RawRecords& records, uint32_t count)
    {
        if (count == 0)
            return;
        out.BeginChunk(chunk);
        out.WriteRecords(type, records.Data(), static_cast<int32_t>(count));
        out.EndChunk();
    }
};

} // namespace

bool WriteLevelFile(const CLevelDescription& d, const char* path)
{
    CStructStorageWriter out;
    if (!out.Open(path))
        return false;
    std::vector<CStructTypeDesc> types;
    for (int32_t i = 0; i < CLevelDescription::kTypeCount; ++i) {
        types.push_back(CLevelDescription::MakeType(i));
        out.RegisterType(types.back());
    }
    // The pointer is taken after the last push_back, because growth of the vector may move its
    // elements.
    Writer w{out, types.data()};
    w.Plain(nullptr, "KRV_HEADER_T", d.header, d.headerCount);
    w.Plain("VERTICES", "KRV_VERTEX_T", d.vertices, d.vertexCount);
    w.Plain("FACES", "KRV_FACE_T", d.faces, d.faceCount);
    w.Plain("SKYBOX", "KRV_SKYBOX_T", d.skyBoxes, d.skyBoxCount);
    w.Plain("PLANES", "KRV_PLANE_T", d.planes, d.planeCount);
    // Two record types share this chunk, so it is opened here, as soon as either array has
    // records, and Plain gets no chunk name.
    if (d.primitiveFaceCount > 0 || d.primitiveCount > 0) {
        out.BeginChunk("PRIMITIVES");
        w.Plain(nullptr, "KRV_PRIMITIVE_IDX_T", d.primitiveFaces, d.primitiveFaceCount);
        w.Plain(nullptr, "KRV_PRIMITIVE_T", d.primitives, d.primitiveCount);
        out.EndChunk();
    }
    w.Plain("MATERIALS", "KRV_MATERIAL_T", d.materials, d.materialCount);
    w.Plain("TELEPORT", "KRV_TELEPORT_T", d.teleports, d.teleportCount);
    w.Plain("ENVIRONMENT", "KRV_ENVIRONMENT_T", d.environment, d.environmentCount);

    {
        RawRecords raw(w.Type("KRV_LIGHTMAP_T"), d.lightmapCount);
        for (uint32_t i = 0; i < d.lightmapCount; ++i) {
            raw.Put(i, "data", d.lightmaps[i].data);
            raw.Put(i, "size", d.lightmaps[i].size);
            raw.Put(i, "flags", d.lightmaps[i].flags);
        }
        w.Raw("LIGHTMAPS", "KRV_LIGHTMAP_T", raw, d.lightmapCount);
    }
    w.Plain("OBJECTS", "KRV_OBJECT_T", d.objects, d.objectCount);
    w.Plain("KEYS", "KRV_KEY_T", d.keys, d.keyCount);
    w.Plain("DECALS", "KRV_DECAL_T", d.decals, d.decalCount);
    w.Plain("LIGHTS", "KRV_LIGHT_T", d.lights, d.lightCount);
    {
        RawRecords raw(w.Type("KRV_OCTREE_NODE_T"), d.octreeNodeCount);
        for (uint32_t i = 0; i < d.octreeNodeCount; ++i) {
            const KRV_OCTREE_NODE_T& node = d.octreeNodes[i];
            raw.Put(i, "min", node.min);
            raw.Put(i, "max", node.max);
            raw.PutBytes(i, "childID", node.childID, sizeof node.childID);
            raw.Put(i, "pindices", node.pindices);
            raw.Put(i, "size", node.size);
        }
        w.Raw("OCTREE_NODES", "KRV_OCTREE_NODE_T", raw, d.octreeNodeCount);
    }
    // The three AI chunks are nested in this one. A description with paths but no regions or
    // entries gives AI_MAP holding just AI_PATHS, as Raw skips a count of zero.
    if (d.aiRegionCount > 0 || d.aiEntryCount > 0 || d.aiPathCount > 0) {
        out.BeginChunk("AI_MAP");
        // Field names are lookup keys into the registered type, so their spelling, "verticies"
        // included, has to agree with it.
        RawRecords regions(w.Type("KRV_AI_REGION_T"), d.aiRegionCount);
        for (uint32_t i = 0; i < d.aiRegionCount; ++i) {
            const KRV_AI_REGION_T& r = d.aiRegions[i];
            regions.Put(i, "m_ID", r.m_ID);
            regions.Put(i, "verticies", r.verticies);
            regions.Put(i, "verticies_size", r.verticies_size);
            regions.Put(i, "entries", r.entries);
            regions.Put(i, "entries_size", r.entries_size);
            regions.Put(i, "exits", r.exits);
            regions.Put(i, "exits_size", r.exits_size);
        }
        w.Raw("AI_REGIONS", "KRV_AI_REGION_T", regions, d.aiRegionCount);
        RawRecords entries(w.Type("KRV_AI_ENTRY_T"), d.aiEntryCount);
        for (uint32_t i = 0; i < d.aiEntryCount; ++i) {
            const KRV_AI_ENTRY_T& e = d.aiEntries[i];
            entries.Put(i, "regionID", e.regionID);
            entries.PutBytes(i, "boundingPoints", e.boundingPoints, sizeof e.boundingPoints);
            entries.PutBytes(i, "edgeDirection", e.edgeDirection, sizeof e.edgeDirection);
            entries.PutBytes(i, "edgeNormal", e.edgeNormal, sizeof e.edgeNormal);
            entries.Put(i, "width", e.width);
            entries.Put(i, "passages", e.passages);
            entries.Put(i, "passages_size", e.passages_size);
        }
        w.Raw("AI_ENTRIES", "KRV_AI_ENTRY_T", entries, d.aiEntryCount);
        RawRecords paths(w.Type("KRV_AI_PATH_T"), d.aiPathCount);
        for (uint32_t i = 0; i < d.aiPathCount; ++i) {
            const KRV_AI_PATH_T& p = d.aiPaths[i];
            paths.Put(i, "width", p.width);
            paths.Put(i, "upm", p.upm);
            paths.Put(i, "flags", p.flags);
            paths.Put(i, "initial", p.initial);
            paths.Put(i, "mdl", p.mdl);
            paths.Put(i, "mdl_size", p.mdl_size);
            paths.Put(i, "keyID", p.keyID);
            paths.Put(i, "keysAmount", p.keysAmount);
            paths.Put(i, "linkage", p.linkage);
        }
        w.Raw("AI_PATHS", "KRV_AI_PATH_T", paths, d.aiPathCount);
        out.EndChunk();
    }
    w.Plain("LINKAGE", "KRV_LINKAGE_T", d.linkages, d.linkageCount);
    w.Plain("GRIND_EDGES", "KRV_GRIND_EDGE_T", d.grindEdges, d.grindEdgeCount);
    return out.Close();
}
