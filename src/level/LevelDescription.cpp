/*
 * Loads a level file into flat record arrays and cuts faces and brushes to boxes. Load registers
 * the record types, reads the chunks through a Loader and then runs Validate, which replaces
 * references outside their tables with 0xFFFF or empties the run. That step needs the final record
 * counts, so it must follow the reading. The description owns the arrays and the blocks hanging
 * from lightmaps, octree nodes and AI records until Free. The clipping functions read these arrays
 * and write into the caller's buffers or into new ones the caller takes over.
 */
#include "level/LevelDescription.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/Log.h"
#include "level/StructStorage.h"

namespace {

// Stands for "no record". Zero cannot play that part, because it names the first record of a
// table.
constexpr uint16_t kNone = 0xFFFF;
// 196608 bytes, the least that Validate accepts for a lightmap; longer data passes.
constexpr uint32_t kLightmapBytes = 256 * 256 * 3;

// Field lists of the record types, in registration order: "name:size" for a plain
// field, "name[count]" for an array whose byte length the field count holds.
const char* const kRecordTypes[CLevelDescription::kTypeCount][2] = {
    {"KRV_HEADER_T", "creationInfo:256 majorVersion:1 minorVersion:1 min:12 max:12"},
    {"KRV_VERTEX_T", "p:12 s:4 t:4 s1:4 t1:4 diffuseColor:4"},
    {"KRV_FACE_T", "startV:2 numV:2 flags:2 linkage:2 matId:2 lightmapId:2 planeId:2 lMapX:1 lMapY:1 gran:2 color:4"},
    {"KRV_SKYBOX_T", "left:2 right:2 top:2 bottom:2 front:2 back:2"},
    {"KRV_PLANE_T", "plane:16"},
    {"KRV_PRIMITIVE_IDX_T", "faceIdx:2"},
    {"KRV_PRIMITIVE_T", "startFaceIdx:2 numFaces:2 flags:2 linkage:2 startPlaneIdx:2 numPlanes:2 min:12 max:12"},
    {"KRV_MATERIAL_T", "path:64 detail:64 bump:64 flags:2 linkage:2"},
    {"KRV_TELEPORT_T",
     "destination:64 notificationID:4 scriptID:4 flags:1 roomNumber:1 id:1 destID:1 linkage:2 keyID:2 keysAmount:2"},
    {"KRV_ENVIRONMENT_T", "waterEnabled:1 waterLevel:4 waterMatId:2 ambientColor:4"},
    {"KRV_LIGHTMAP_T", "data[size] size:4 flags:2"},
    {"KRV_OBJECT_T", "name:260 type:4 settingID:2 keyID:2 keysAmount:2 linkage:2"},
    {"KRV_KEY_T", "p:12 quat:16 scale:12"},
    {"KRV_DECAL_T",
     "matID:2 flags:1 width:4 height:4 tile_s:4 tile_t:4 offset_x:4 offset_y:4 diffuse:4 linkage:2 keyID:2 "
     "keysAmount:2"},
    {"KRV_LIGHT_T", "radius:4 intensity:4 diffuse:4 diffuse:1 keyID:2 keysAmount:2 linkage:2"},
    {"KRV_OCTREE_NODE_T", "min:12 max:12 childID:32 pindices[size] size:4"},
    {"KRV_AI_REGION_T",
     "m_ID:4 verticies[verticies_size] verticies_size:4 entries[entries_size] entries_size:4 exits[exits_size] "
     "exits_size:4"},
    {"KRV_AI_ENTRY_T",
     "regionID:4 boundingPoints:32 edgeDirection:16 edgeNormal:16 width:4 passages[passages_size] passages_size:4"},
    {"KRV_AI_PATH_T", "width:4 upm:1 flags:1 initial:2 mdl[mdl_size] mdl_size:4 keyID:2 keysAmount:2 linkage:2"},
    {"KRV_LINKAGE_T", "name:128 parent:64"},
    {"KRV_GRIND_EDGE_T", "A:12 B:12"},
};

// Reads a field of a record laid out as its registered type says.
class RawRecord {
public:
    // Keeps a reference and a pointer only, so the type and the bytes must outlive this view.
    RawRecord(const CStructTypeDesc& type, uint8_t* bytes) : m_type(type), m_bytes(bytes) {}
    template <class T>
    T Get(const char* name) const
    {
        // A field the type does not have reads as zero. The copy goes through memcpy because
        // packed fields may be unaligned, and it takes sizeof(T) bytes unchecked, so T must be as
        // wide as the registered field.
        T value{};
        const int64_t at = m_type.GetFieldOffset(name);
        if (at >= 0)
            std::memcpy(&value, m_bytes + at, sizeof value);
        return value;
    }
    template <class T>
    void Put(const char* name, const T& value)
    {
        const int64_t at = m_type.GetFieldOffset(name);
        if (at >= 0)
            std::memcpy(m_bytes + at, &value, sizeof value);
    }
    void GetBytes(const char* name, void* out, std::size_t size) const
    {
        // Unlike Get, a missing field leaves the output untouched, so the caller's earlier
        // contents remain.
        const int64_t at = m_type.GetFieldOffset(name);
        if (at >= 0)
            std::memcpy(out, m_bytes + at, size);
    }
    void PutBytes(const char* name, const void* in, std::size_t size)
    {
        const int64_t at = m_type.GetFieldOffset(name);
        if (at >= 0)
            std::memcpy(m_bytes + at, in, size);
    }

private:
    const CStructTypeDesc& m_type;
    uint8_t* m_bytes;
};

// An array block moved out of a record with its byte length clamped to the real one.
template <class T>
T* TakeArray(const RawRecord& raw, const char* name, const char* sizeName, uint32_t& size)
{
    // Only the pointer is copied, so the struct that receives it becomes the owner and Free
    // releases it later. A record claiming 4096 bytes with a block of 100 yields size 100, which
    // keeps later loops inside the block.
    void* block = raw.Get<void*>(name);
    size = static_cast<uint32_t>(std::min<std::size_t>(raw.Get<uint32_t>(sizeName), CStructTypeDesc::ArrayLength(block)));
    return static_cast<T*>(block);
}

// Carries the open storage through all reads and remembers in damaged whether one of them fell
// short. Once set, the flag stays set; reading goes on and Load decides at the end.
struct Loader {
    CStructStorage& storage;
    bool damaged = false;

    // Records of a type whose memory layout is its packed struct.
    template <class T>
    void ReadPlain(const char* typeName, T*& array, uint32_t& count, const T& defaults)
    {
        const CStructTypeDesc* type = storage.FindRegisteredType(typeName);
        // Called without a buffer, ReadRecords gives the number of records to make room for.
        const int32_t n = storage.ReadRecords(typeName, nullptr, 0);
        // The records are read straight into T, so the registered size must equal sizeof(T). On a
        // mismatch, or without records, the array and count stay as they were and the file does
        // not count as damaged.
        if (!type || type->GetRecordSize() != sizeof(T) || n <= 0)
            return;
        array = new T[static_cast<std::size_t>(n)];
        // Filled before the read, so whatever the read does not write keeps its default.
        std::fill(array, array + n, defaults);
        count = static_cast<uint32_t>(n);
        // Fewer records than announced means the chunk could not be read whole, which makes Load
        // reject the file.
        if (storage.ReadRecords(typeName, array, n) != n)
            damaged = true;
    }

    // Records with arrays: read in the registered layout, then moved into the structs.
    template <class T, class Defaults, class Convert>
    void ReadWithArrays(const char* typeName, T*& array, uint32_t& count, Defaults defaults, Convert convert)
    {
        const CStructTypeDesc* type = storage.FindRegisteredType(typeName);
        const int32_t n = storage.ReadRecords(typeName, nullptr, 0);
        if (!type || n <= 0)
            return;
        const std::size_t stride = type->GetRecordSize();
        // One zeroed buffer holds all records back to back, each taking the registered record size
        // rather than sizeof(T), since the structs of these types may be laid out differently.
        std::vector<uint8_t> raw(stride * static_cast<std::size_t>(n), 0);
        // Defaults must go in before the read below, or they would overwrite values from the file.
        for (int32_t i = 0; i < n; ++i) {
            RawRecord record(*type, raw.data() + stride * static_cast<std::size_t>(i));
            defaults(record);
        }
        if (storage.ReadRecords(typeName, raw.data(), n) != n)
            damaged = true;
        array = new T[static_cast<std::size_t>(n)];
        count = static_cast<uint32_t>(n);
        // The converter must take over each array field: the raw buffer is dropped afterwards and
        // does not release the blocks its records point to.
        for (int32_t i = 0; i < n; ++i)
            convert(RawRecord(*type, raw.data() + stride * static_cast<std::size_t>(i)), array[i]);
    }

    // Enters a top-level chunk (or a child of the current one) and reads it.
    template <class Read>
    void InChunk(const char* name, Read read)
    {
        // A chunk that cannot be entered is skipped quietly, so its arrays stay empty and the load
        // still succeeds. The step back to the parent runs only after a successful entry;
        // otherwise the following names would be looked up from the wrong level.
        if (!storage.ChangeChunk(name))
            return;
        read();
        storage.ChangeChunk("..");
    }
};

// Frees only the record array itself. Blocks that its records point to must be released before,
// while the pointer and count are still there.
template <class T>
void DeleteArray(T*& array, uint32_t& count)
{
    delete[] array;
    array = nullptr;
    count = 0;
}

// Records are packed: their fields are checked through aligned copies.
void Report(const char* what, uint32_t index)
{
    LogMessage(GetLogConsole(), "Level file: %s %u refers outside the file's records", what, index);
}

// A 16-bit index that must name one of count records or be 0xFFFF.
bool CheckIndex(uint16_t& index, uint32_t count, const char* what, uint32_t record)
{
    // 0xFFFF passes without a report. With count 10, index 9 is kept, while 10 is reported and
    // becomes 0xFFFF.
    if (index == kNone || index < count)
        return true;
    Report(what, record);
    index = kNone;
    return false;
}

// A run of count records from first inside total; an empty run when it is not.
template <class Count>
void CheckRun(uint16_t& first, Count& amount, uint32_t total, const char* what, uint32_t record)
{
    // The sum is taken in 32 bits, so 65535 + 2 does not wrap to 1. With a total of 12, first 10
    // and amount 5 reach 15, and the run becomes 0xFFFF with amount 0. An amount of 0 returns at
    // once and leaves first unchecked, so users must look at the amount before using first.
    if (amount == 0 || static_cast<uint32_t>(first) + static_cast<uint32_t>(amount) <= total)
        return;
    Report(what, record);
    first = kNone;
    amount = 0;
}

} // namespace

CLevelDescription::CLevelDescription() = default;

CLevelDescription::~CLevelDescription()
{
    Free();
}

// Builds a type by cutting its field list at the spaces and adding the pieces in order. An index
// outside the table gives a type without name or fields.
CStructTypeDesc CLevelDescription::MakeType(int32_t index)
{
    CStructTypeDesc type;
    if (index < 0 || index >= kTypeCount)
        return type;
    type.SetName(kRecordTypes[index][0]);
    const std::string fields = kRecordTypes[index][1];
    std::size_t at = 0;
    while (at < fields.size()) {
        std::size_t end = fields.find(' ', at);
        if (end == std::string::npos)
            end = fields.size();
        const std::string piece = fields.substr(at, end - at);
        at = end + 1;
        const std::size_t bracket = piece.find('[');
        if (bracket != std::string::npos) {
            // "data[size]" splits into the array field "data" and its length field "size"; the - 2
            // takes off both brackets.
            type.AddArrayField(piece.substr(0, bracket).c_str(),
                               piece.substr(bracket + 1, piece.size() - bracket - 2).c_str());
        } else {
            const std::size_t colon = piece.find(':');
            // "p:12" becomes a field "p" of 12 bytes. The size must be a number, since std::stoi
            // throws on other text.
            type.AddField(piece.substr(0, colon).c_str(), std::stoi(piece.substr(colon + 1)));
        }
    }
    return type;
}

void CLevelDescription::RegisterTypes(CStructStorage& storage)
{
    for (int32_t i = 0; i < kTypeCount; ++i)
        storage.RegisterType(MakeType(i));
}

void CLevelDescription::Free()
{
    // The blocks inside records go first, because the DeleteArray calls below drop the only
    // pointers to them. Those calls also reset pointers and counts, so a second Free finds nothing
    // left to release. A new record type with array fields needs its own loop here.
    for (uint32_t i = 0; lightmaps && i < lightmapCount; ++i)
        CStructTypeDesc::FreeArray(lightmaps[i].data);
    for (uint32_t i = 0; octreeNodes && i < octreeNodeCount; ++i)
        CStructTypeDesc::FreeArray(octreeNodes[i].pindices);
    for (uint32_t i = 0; aiRegions && i < aiRegionCount; ++i) {
        CStructTypeDesc::FreeArray(aiRegions[i].verticies);
        CStructTypeDesc::FreeArray(aiRegions[i].entries);
        CStructTypeDesc::FreeArray(aiRegions[i].exits);
    }
    for (uint32_t i = 0; aiEntries && i < aiEntryCount; ++i)
        CStructTypeDesc::FreeArray(aiEntries[i].passages);
    for (uint32_t i = 0; aiPaths && i < aiPathCount; ++i)
        CStructTypeDesc::FreeArray(aiPaths[i].mdl);
    DeleteArray(header, headerCount);
    DeleteArray(vertices, vertexCount);
    DeleteArray(faces, faceCount);
    DeleteArray(skyBoxes, skyBoxCount);
    DeleteArray(planes, planeCount);
    DeleteArray(primitiveFaces, primitiveFaceCount);
    DeleteArray(primitives, primitiveCount);
    DeleteArray(materials, materialCount);
    DeleteArray(environment, environmentCount);
    DeleteArray(lightmaps, lightmapCount);
    DeleteArray(decals, decalCount);
    DeleteArray(objects, objectCount);
    DeleteArray(keys, keyCount);
    DeleteArray(lights, lightCount);
    DeleteArray(octreeNodes, octreeNodeCount);
    DeleteArray(aiRegions, aiRegionCount);
    DeleteArray(aiEntries, aiEntryCount);
    DeleteArray(aiPaths, aiPathCount);
    DeleteArray(teleports, teleportCount);
    DeleteArray(linkages, linkageCount);
    DeleteArray(grindEdges, grindEdgeCount);
}

bool CLevelDescription::Load(const char* path)
{
    // The old level is dropped before the file is opened, so a failed Load leaves the description
    // empty rather than unchanged.
    Free();
    CStructStorage storage;
    if (!storage.Open(path, CStructStorage::kRead))
        return false;
    // Must come before reading: the Loader looks types up by name and skips records whose type is
    // not registered.
    RegisterTypes(storage);
    Loader load{storage};
    try {
        ReadRecords(&load);
    } catch (const std::bad_alloc&) {
        // Running out of memory, for instance through an absurd record count, is handled like a
        // damaged file: the partly filled arrays are freed below and Load returns false.
        load.damaged = true;
    }
    storage.Close();
    if (load.damaged) {
        LogMessage(GetLogConsole(), "Level file [%s] is damaged: not loaded", path ? path : "");
        Free();
        return false;
    }
    // Bad references are mended and logged here and do not make Load fail; only short reads and
    // failed allocations do.
    Validate();
    return true;
}

// The pointer must come from a Loader, as the cast cannot check it. The order of the chunks does
// not matter for references between them, because these are checked later.
void CLevelDescription::ReadRecords(void* loaderPointer)
{
    Loader& load = *static_cast<Loader*>(loaderPointer);
    // References start as 0xFFFF so that a face without a stored material, for example, does not
    // end up with material 0. numV starts as 0, which makes an unread face empty.
    KRV_FACE_T face{};
    face.linkage = face.matId = face.lightmapId = face.planeId = kNone;
    KRV_PRIMITIVE_T primitive{};
    primitive.linkage = primitive.startPlaneIdx = kNone;
    KRV_MATERIAL_T material{};
    material.linkage = kNone;
    KRV_VERTEX_T vertex{};
    vertex.diffuseColor = 0xFFFFFFFF;

    load.InChunk("VERTICES", [&] { load.ReadPlain("KRV_VERTEX_T", vertices, vertexCount, vertex); });
    load.InChunk("FACES", [&] { load.ReadPlain("KRV_FACE_T", faces, faceCount, face); });
    load.InChunk("PLANES", [&] { load.ReadPlain("KRV_PLANE_T", planes, planeCount, KRV_PLANE_T{{0, 0, 0, 1}}); });
    load.InChunk("PRIMITIVES", [&] {
        load.ReadPlain("KRV_PRIMITIVE_IDX_T", primitiveFaces, primitiveFaceCount, KRV_PRIMITIVE_IDX_T{kNone});
        load.ReadPlain("KRV_PRIMITIVE_T", primitives, primitiveCount, primitive);
    });
    load.InChunk("MATERIALS", [&] { load.ReadPlain("KRV_MATERIAL_T", materials, materialCount, material); });
    load.InChunk("LIGHTMAPS", [&] {
        load.ReadWithArrays(
            "KRV_LIGHTMAP_T", lightmaps, lightmapCount, [](RawRecord&) {},
            [](const RawRecord& raw, KRV_LIGHTMAP_T& out) {
                out.data = TakeArray<uint8_t>(raw, "data", "size", out.size);
                out.flags = raw.Get<uint16_t>("flags");
            });
    });
    // Read outside InChunk, so the header records are looked for at the level where the storage
    // stands between chunks.
    load.ReadPlain("KRV_HEADER_T", header, headerCount, KRV_HEADER_T{});

    // These initialisers are positional and must follow the field order of the structs. For lights
    // that means radius 100, intensity 1 and no linkage; for decals, a tiling of 1 in both
    // directions.
    KRV_ENVIRONMENT_T environmentDefaults{0, 0.0f, kNone, 0xFFFFFFFF};
    KRV_LIGHT_T light{100.0f, 1.0f, 0xFFFFFFFF, 0, 0, 0, kNone};
    KRV_DECAL_T decal{kNone, 0, 0, 0, 1.0f, 1.0f, 0.0f, 0.0f, 0xFFFFFFFF, kNone, 0, 0};
    // The defaults are no offset, the identity quaternion and a scale of 1, so an unread key
    // changes nothing.
    KRV_KEY_T key{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
    KRV_OBJECT_T object{};
    object.settingID = object.linkage = kNone;
    KRV_SKYBOX_T skyBox{kNone, kNone, kNone, kNone, kNone, kNone};
    KRV_TELEPORT_T teleport{};
    teleport.notificationID = teleport.scriptID = -1;
    teleport.linkage = kNone;

    load.InChunk("ENVIRONMENT", [&] {
        load.ReadPlain("KRV_ENVIRONMENT_T", environment, environmentCount, environmentDefaults);
    });
    load.InChunk("LIGHTS", [&] { load.ReadPlain("KRV_LIGHT_T", lights, lightCount, light); });
    load.InChunk("DECALS", [&] { load.ReadPlain("KRV_DECAL_T", decals, decalCount, decal); });
    load.InChunk("LINKAGE", [&] { load.ReadPlain("KRV_LINKAGE_T", linkages, linkageCount, KRV_LINKAGE_T{}); });
    load.InChunk("KEYS", [&] { load.ReadPlain("KRV_KEY_T", keys, keyCount, key); });
    load.InChunk("OBJECTS", [&] { load.ReadPlain("KRV_OBJECT_T", objects, objectCount, object); });
    load.InChunk("SKYBOX", [&] { load.ReadPlain("KRV_SKYBOX_T", skyBoxes, skyBoxCount, skyBox); });
    load.InChunk("TELEPORT", [&] { load.ReadPlain("KRV_TELEPORT_T", teleports, teleportCount, teleport); });
    load.InChunk("OCTREE_NODES", [&] {
        load.ReadWithArrays(
            "KRV_OCTREE_NODE_T", octreeNodes, octreeNodeCount,
            [](RawRecord& raw) {
                // childID holds 32-bit values, so the marker is widened to 0x0000FFFF. Left at
                // zero, the slots would name node 0, the root, and ValidateOctree would drop the
                // whole tree as reached twice.
                const uint32_t none[8] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
                raw.PutBytes("childID", none, sizeof none);
            },
            [](const RawRecord& raw, KRV_OCTREE_NODE_T& out) {
                raw.GetBytes("min", &out.min, sizeof out.min);
                raw.GetBytes("max", &out.max, sizeof out.max);
                raw.GetBytes("childID", out.childID, sizeof out.childID);
                out.pindices = TakeArray<uint16_t>(raw, "pindices", "size", out.size);
            });
    });
    load.InChunk("GRIND_EDGES", [&] { load.ReadPlain("KRV_GRIND_EDGE_T", grindEdges, grindEdgeCount, KRV_GRIND_EDGE_T{}); });
    // The three inner chunks are children of AI_MAP and can only be entered while it is the
    // current chunk, hence the nested calls.
    load.InChunk("AI_MAP", [&] {
        load.InChunk("AI_REGIONS", [&] {
            load.ReadWithArrays(
                "KRV_AI_REGION_T", aiRegions, aiRegionCount, [](RawRecord&) {},
                [](const RawRecord& raw, KRV_AI_REGION_T& out) {
                    out.m_ID = raw.Get<int32_t>("m_ID");
                    out.verticies = TakeArray<float>(raw, "verticies", "verticies_size", out.verticies_size);
                    out.entries = TakeArray<int32_t>(raw, "entries", "entries_size", out.entries_size);
                    out.exits = TakeArray<int32_t>(raw, "exits", "exits_size", out.exits_size);
                });
        });
        load.InChunk("AI_ENTRIES", [&] {
            load.ReadWithArrays(
                "KRV_AI_ENTRY_T", aiEntries, aiEntryCount, [](RawRecord&) {},
                [](const RawRecord& raw, KRV_AI_ENTRY_T& out) {
                    out.regionID = raw.Get<int32_t>("regionID");
                    raw.GetBytes("boundingPoints", out.boundingPoints, sizeof out.boundingPoints);
                    raw.GetBytes("edgeDirection", out.edgeDirection, sizeof out.edgeDirection);
                    raw.GetBytes("edgeNormal", out.edgeNormal, sizeof out.edgeNormal);
                    out.width = raw.Get<float>("width");
                    out.passages = TakeArray<int32_t>(raw, "passages", "passages_size", out.passages_size);
                });
        });
        load.InChunk("AI_PATHS", [&] {
            // The other fields may start as zero, but a linkage of 0 would tie the path to the
            // first linkage record.
            load.ReadWithArrays(
                "KRV_AI_PATH_T", aiPaths, aiPathCount, [](RawRecord& raw) { raw.Put<uint16_t>("linkage", kNone); },
                [](const RawRecord& raw, KRV_AI_PATH_T& out) {
                    out.width = raw.Get<float>("width");
                    out.upm = raw.Get<uint8_t>("upm");
                    out.flags = raw.Get<uint8_t>("flags");
                    out.initial = raw.Get<uint16_t>("initial");
                    out.mdl = TakeArray<uint8_t>(raw, "mdl", "mdl_size", out.mdl_size);
                    out.keyID = raw.Get<uint16_t>("keyID");
                    out.keysAmount = raw.Get<uint16_t>("keysAmount");
                    out.linkage = raw.Get<uint16_t>("linkage");
                });
        });
    });
}

// Mends references in place and never removes records from the tables it checks, because doing so
// would shift the indices that other records hold. Lightmaps come first, since the face loop needs
// to know which of them were dropped; the octree comes last and may be discarded whole.
void CLevelDescription::Validate()
{
    // Lightmaps shorter than a whole image count as missing.
    std::vector<bool> lightmapMissing(lightmapCount, false);
    for (uint32_t i = 0; i < lightmapCount; ++i) {
        if (lightmaps[i].size < kLightmapBytes) {
            LogMessage(GetLogConsole(), "Level file: lightmap %u holds %u bytes, not a 256 x 256 image: left out", i,
                       lightmaps[i].size);
            // The block is released now, and clearing the pointer keeps Free from releasing it
            // again. The record stays, so the lightmaps after it keep their numbers.
            CStructTypeDesc::FreeArray(lightmaps[i].data);
            lightmaps[i].data = nullptr;
            lightmaps[i].size = 0;
            lightmapMissing[i] = true;
        }
    }
    for (uint32_t i = 0; i < faceCount; ++i) {
        KRV_FACE_T& f = faces[i];
        // With 100 vertices, a face starting at 98 with 4 vertices would end at 102 and is
        // emptied. It keeps its place in the table; users that ask for at least three vertices,
        // such as ClipFaceToBox, pass over it.
        if (static_cast<uint32_t>(f.startV) + f.numV > vertexCount) {
            Report("face", i);
            f.startV = 0;
            f.numV = 0;
        }
        {
            uint16_t value = f.matId;
            CheckIndex(value, materialCount, "face material of face", i);
            f.matId = value;
        }
        {
            uint16_t value = f.lightmapId;
            CheckIndex(value, lightmapCount, "face lightmap of face", i);
            f.lightmapId = value;
        }
        // CheckIndex has to run first: afterwards the value is either 0xFFFF or a valid position
        // in lightmapMissing.
        if (f.lightmapId != kNone && lightmapMissing[f.lightmapId])
            f.lightmapId = kNone;
        {
            uint16_t value = f.linkage;
            CheckIndex(value, linkageCount, "linkage of face", i);
            f.linkage = value;
        }
    }
    for (uint32_t i = 0; i < skyBoxCount; ++i) {
        uint16_t sides[6];
        // The record is six 16-bit material indices in a row, so it can be checked as an array and
        // copied back.
        std::memcpy(sides, &skyBoxes[i], sizeof sides);
        for (uint16_t& side : sides)
            CheckIndex(side, materialCount, "material of sky box", i);
        std::memcpy(&skyBoxes[i], sides, sizeof sides);
    }
    for (uint32_t i = 0; i < primitiveFaceCount; ++i) {
        uint16_t value = primitiveFaces[i].faceIdx;
        CheckIndex(value, faceCount, "face of brush face list entry", i);
        // A bad entry becomes 0xFFFF instead of being taken out, because brushes address this list
        // by position. ClipPrimitiveToBox skips such entries.
        primitiveFaces[i].faceIdx = value;
    }
    for (uint32_t i = 0; i < primitiveCount; ++i) {
        KRV_PRIMITIVE_T& p = primitives[i];
        {
            uint16_t first = p.startFaceIdx, amount = p.numFaces;
            // ClipPrimitiveToBox indexes primitiveFaces without a check of its own and relies on
            // this run lying inside the list.
            CheckRun(first, amount, primitiveFaceCount, "face list of brush", i);
            p.startFaceIdx = first;
            p.numFaces = amount;
        }
        {
            uint16_t first = p.startPlaneIdx, amount = p.numPlanes;
            CheckRun(first, amount, planeCount, "planes of brush", i);
            p.startPlaneIdx = first;
            p.numPlanes = amount;
        }
        {
            uint16_t value = p.linkage;
            CheckIndex(value, linkageCount, "linkage of brush", i);
            p.linkage = value;
        }
    }
    for (uint32_t i = 0; i < materialCount; ++i) {
        uint16_t value = materials[i].linkage;
        CheckIndex(value, linkageCount, "linkage of material", i);
        materials[i].linkage = value;
    }
    for (uint32_t i = 0; i < environmentCount; ++i) {
        uint16_t value = environment[i].waterMatId;
        CheckIndex(value, materialCount, "water material of environment", i);
        environment[i].waterMatId = value;
    }
    auto checkKeys = [this](uint16_t& keyID, uint16_t& keysAmount, const char* what, uint32_t i) {
        // With 10 keys, a start of 12 fails here and the amount becomes 0, so CheckRun returns
        // early and the fault is logged once. A start of 8 with 3 keys passes here, but reaches 11
        // and is emptied by CheckRun.
        if (!CheckIndex(keyID, keyCount, what, i))
            keysAmount = 0;
        {
            uint16_t first = keyID, amount = keysAmount;
            CheckRun(first, amount, keyCount, what, i);
            keyID = first;
            keysAmount = amount;
        }
    };
    for (uint32_t i = 0; i < teleportCount; ++i) {
        {
            uint16_t value = teleports[i].linkage;
            CheckIndex(value, linkageCount, "linkage of teleport", i);
            teleports[i].linkage = value;
        }
        {
            // checkKeys takes references, so it works on local copies and both values must be
            // written back, as a failed check changes them together.
            uint16_t keyID = teleports[i].keyID, keysAmount = teleports[i].keysAmount;
            checkKeys(keyID, keysAmount, "keys of teleport", i);
            teleports[i].keyID = keyID;
            teleports[i].keysAmount = keysAmount;
        }
    }
    for (uint32_t i = 0; i < objectCount; ++i) {
        {
            uint16_t value = objects[i].linkage;
            CheckIndex(value, linkageCount, "linkage of object", i);
            objects[i].linkage = value;
        }
        {
            uint16_t keyID = objects[i].keyID, keysAmount = objects[i].keysAmount;
            checkKeys(keyID, keysAmount, "keys of object", i);
            objects[i].keyID = keyID;
            objects[i].keysAmount = keysAmount;
        }
    }
    for (uint32_t i = 0; i < decalCount; ++i) {
        uint16_t matID = decals[i].matID, linkage = decals[i].linkage, keyID = decals[i].keyID,
                 keysAmount = decals[i].keysAmount;
        {
            uint16_t value = matID;
            CheckIndex(value, materialCount, "material of decal", i);
            matID = value;
        }
        {
            uint16_t value = linkage;
            CheckIndex(value, linkageCount, "linkage of decal", i);
            linkage = value;
        }
        {
            uint16_t keyID = keyID, keysAmount = keysAmount;
            checkKeys(keyID, keysAmount, "keys of decal", i);
            keyID = keyID;
            keysAmount = keysAmount;
        }
        decals[i].matID = matID;
        decals[i].linkage = linkage;
        decals[i].keyID = keyID;
        decals[i].keysAmount = keysAmount;
    }
    for (uint32_t i = 0; i < lightCount; ++i) {
        uint16_t linkage = lights[i].linkage, keyID = lights[i].keyID, keysAmount = lights[i].keysAmount;
        {
            uint16_t value = linkage;
            CheckIndex(value, linkageCount, "linkage of light", i);
            linkage = value;
        }
        {
            uint16_t keyID = keyID, keysAmount = keysAmount;
            checkKeys(keyID, keysAmount, "keys of light", i);
            keyID = keyID;
            keysAmount = keysAmount;
        }
        lights[i].linkage = linkage;
        lights[i].keyID = keyID;
        lights[i].keysAmount = keysAmount;
    }
    for (uint32_t i = 0; i < aiPathCount; ++i) {
        {
            uint16_t value = aiPaths[i].linkage;
            CheckIndex(value, linkageCount, "linkage of AI path", i);
            aiPaths[i].linkage = value;
        }
        {
            uint16_t keyID = aiPaths[i].keyID, keysAmount = aiPaths[i].keysAmount;
            checkKeys(keyID, keysAmount, "keys of AI path", i);
            aiPaths[i].keyID = keyID;
            aiPaths[i].keysAmount = keysAmount;
        }
    }
    ValidateOctree();
}

// Works in two stages: first child indices and brush lists are brought into range, then the tree
// is walked from node 0. The walk indexes its nodes without further checks, so it depends on the
// first stage. If the tree is dropped, the rest of the level stays loaded.
void CLevelDescription::ValidateOctree()
{
    for (uint32_t i = 0; i < octreeNodeCount; ++i) {
        KRV_OCTREE_NODE_T& node = octreeNodes[i];
        for (uint32_t& child : node.childID) {
            if (child != kNone && child >= octreeNodeCount) {
                Report("child of octree node", i);
                child = kNone;
            }
        }
        // Brush lists keep only brushes of the file.
        const uint32_t entries = node.size / 2;
        // Valid entries slide down over the bad ones in their old order. With 8 brushes, the list
        // 3, 9, 5 becomes 3, 5 and its size falls from 6 to 4 bytes. An odd last byte is cut off
        // by the division.
        uint32_t kept = 0;
        for (uint32_t k = 0; k < entries; ++k) {
            if (node.pindices[k] < primitiveCount)
                node.pindices[kept++] = node.pindices[k];
        }
        if (kept != entries)
            Report("brush list of octree node", i);
        node.size = kept * 2;
    }
    // The tree below the root must be a tree: a node reached twice (a cycle or a shared
    // child) drops the octree, and the level is drawn flat.
    if (octreeNodeCount == 0)
        return;
    // Node 0 is marked from the start, so a child that points back to the root counts as reached
    // twice.
    std::vector<bool> seen(octreeNodeCount, false);
    std::vector<uint32_t> pending{0};
    seen[0] = true;
    // An explicit stack replaces recursion, so a very deep chain of nodes cannot exhaust the call
    // stack. Marking a node as it is pushed means each node enters at most once, and the walk ends
    // even when the file holds a cycle.
    while (!pending.empty()) {
        const uint32_t index = pending.back();
        pending.pop_back();
        for (uint32_t child : octreeNodes[index].childID) {
            if (child == kNone)
                continue;
            if (seen[child]) {
                LogMessage(GetLogConsole(), "Level file: octree node %u is reached twice: octree left out", child);
                // The index lists must be released while octreeNodeCount still holds, because
                // DeleteArray resets it. The return is needed as well, since the node being walked
                // no longer exists.
                for (uint32_t i = 0; i < octreeNodeCount; ++i)
                    CStructTypeDesc::FreeArray(octreeNodes[i].pindices);
                DeleteArray(octreeNodes, octreeNodeCount);
                return;
            }
            seen[child] = true;
            pending.push_back(child);
        }
    }
}

// Walks the edges of the polygon and keeps the part in front of the plane, where the dot product
// with the normal exceeds plane[3]. Input and output must be different buffers, because added
// points could overwrite vertices not yet read. A convex polygon gains at most one vertex, so
// output needs room for count + 1. The result may have fewer than three vertices, which the caller
// must check.
int32_t ClipPolygonToPlane(const KRV_VERTEX_T* vertices, int32_t count, const KRV_PLANE_T& plane,
                           KRV_VERTEX_T* output)
{
    if (!vertices || !output || count <= 0)
        return 0;
    auto side = [&plane](const KRV_VERTEX_T& v) {
        return plane.plane[0] * v.p.x + plane.plane[1] * v.p.y + plane.plane[2] * v.p.z - plane.plane[3];
    };
    int32_t out = 0;
    for (int32_t i = 0; i < count; ++i) {
        const KRV_VERTEX_T& a = vertices[i];
        // The modulo joins the last vertex to the first, which closes the polygon.
        const KRV_VERTEX_T& b = vertices[(i + 1) % count];
        const float da = side(a);
        const float db = side(b);
        // A vertex exactly on the plane is not kept by this test. If its neighbour lies in front,
        // the crossing below puts a point at its place, so a polygon touching the plane keeps its
        // corner, while one lying wholly in the plane vanishes.
        if (da > 0.0f)
            output[out++] = a;
        if ((da > 0.0f) != (db > 0.0f)) {
            // The crossing as a fraction of the edge: distances 2 and -6 give t = 2 / 8 = 0.25.
            // One distance is positive and the other is not, so the divisor is not zero.
            const float t = da / (da - db);
            KRV_VERTEX_T v = a; // the colour of the edge's first vertex
            v.p.x = a.p.x + (b.p.x - a.p.x) * t;
            v.p.y = a.p.y + (b.p.y - a.p.y) * t;
            v.p.z = a.p.z + (b.p.z - a.p.z) * t;
            v.s = a.s + (b.s - a.s) * t;
            v.t = a.t + (b.t - a.t) * t;
            v.s1 = a.s1 + (b.s1 - a.s1) * t;
            v.t1 = a.t1 + (b.t1 - a.t1) * t;
            output[out++] = v;
        }
    }
    return out;
}

// Cuts one face against the six sides of the box. outVertices must have room for numV + 6
// vertices, as it serves as a working buffer too, and its contents are overwritten even when the
// result is false. Both outputs count only on true.
bool CLevelDescription::ClipFaceToBox(int32_t faceIndex, const KRV_VEC3_T& boxMin, const KRV_VEC3_T& boxMax,
                                      KRV_FACE_T* outFace, KRV_VERTEX_T* outVertices)
{
    if (!outFace || !outVertices || faceIndex < 0 || static_cast<uint32_t>(faceIndex) >= faceCount || !faces)
        return false;
    const KRV_FACE_T& face = faces[faceIndex];
    if (face.numV < 3 || static_cast<uint32_t>(face.startV) + face.numV > vertexCount)
        return false;
    // The normals point into the box, so "in front" means inside. The upper sides negate both
    // normal and distance: for boxMax.x = 5, a point at x = 3 gives -3 + 5 = 2 and is kept.
    const KRV_PLANE_T planes6[6] = {
        {{1, 0, 0, boxMin.x}},  {{0, 1, 0, boxMin.y}},  {{0, 0, 1, boxMin.z}},
        {{-1, 0, 0, -boxMax.x}}, {{0, -1, 0, -boxMax.y}}, {{0, 0, -1, -boxMax.z}},
    };
    // Each plane can add one vertex to a convex face, so a quad needs up to 10 places.
    std::vector<KRV_VERTEX_T> scratch(static_cast<std::size_t>(face.numV) + 6);
    std::copy(vertices + face.startV, vertices + face.startV + face.numV, outVertices);
    int32_t count = face.numV;
    KRV_VERTEX_T* from = outVertices;
    KRV_VERTEX_T* to = scratch.data();
    for (const KRV_PLANE_T& plane : planes6) {
        count = ClipPolygonToPlane(from, count, plane, to);
        // Fewer than three vertices enclose no area, so the face lies outside the box or only
        // touches it.
        if (count < 3)
            return false;
        std::swap(from, to);
    }
    // Six planes mean six swaps, which leave the result in outVertices already. The copy matters
    // only if the number of planes becomes odd.
    if (from != outVertices)
        std::copy(from, from + count, outVertices);
    *outFace = face;
    // Everything but the vertex count is taken from the source face. startV still refers to the
    // level's vertex array, so the caller has to set it for its own buffer.
    outFace->numV = static_cast<uint16_t>(count);
    return true;
}

// Clips the faces of one brush into two new arrays. On true the caller owns both and must release
// them with delete[]; on false both pointers are null and both counts are 0. A brush wholly
// outside the box also gives false.
bool CLevelDescription::ClipPrimitiveToBox(int32_t primitiveIndex, const KRV_VEC3_T& boxMin, const KRV_VEC3_T& boxMax,
                                           KRV_FACE_T*& outFaces, int32_t& outFaceCount, KRV_VERTEX_T*& outVertices,
                                           int32_t& outVertexCount)
{
    outFaces = nullptr;
    outVertices = nullptr;
    outFaceCount = 0;
    outVertexCount = 0;
    if (primitiveIndex < 0 || static_cast<uint32_t>(primitiveIndex) >= primitiveCount || !primitives)
        return false;
    const KRV_PRIMITIVE_T& p = primitives[primitiveIndex];
    // The first pass adds up the worst case so that one allocation serves all faces: a quad and a
    // triangle need 10 + 9 = 19 vertices.
    std::size_t room = 0;
    for (uint32_t k = 0; k < p.numFaces; ++k) {
        const uint16_t f = primitiveFaces[p.startFaceIdx + k].faceIdx;
        if (f != kNone)
            room += static_cast<std::size_t>(faces[f].numV) + 6;
    }
    if (room == 0)
        return false;
    outFaces = new KRV_FACE_T[p.numFaces];
    outVertices = new KRV_VERTEX_T[room];
    for (uint32_t k = 0; k < p.numFaces; ++k) {
        const uint16_t f = primitiveFaces[p.startFaceIdx + k].faceIdx;
        if (f == kNone)
            continue;
        KRV_FACE_T clipped{};
        // Each face is clipped straight into the free end of the shared buffer. A rejected face
        // may leave vertices there, but outVertexCount does not move, so the next face overwrites
        // them.
        if (!ClipFaceToBox(f, boxMin, boxMax, &clipped, outVertices + outVertexCount))
            continue;
        // Points the face at its vertices in outVertices; it must be set before the count moves
        // on.
        clipped.startV = static_cast<uint16_t>(outVertexCount);
        outFaces[outFaceCount++] = clipped;
        outVertexCount += clipped.numV;
    }
    // No face survived, so the arrays are released here and callers need no cleanup after false.
    if (outFaceCount == 0) {
        delete[] outFaces;
        delete[] outVertices;
        outFaces = nullptr;
        outVertices = nullptr;
        outVertexCount = 0;
        return false;
    }
    return true;
}
