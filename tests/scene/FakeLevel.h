#pragma once
// A level "file" built in code: the records a test wants, served by a geometry object
// whose Load can be held on a latch, so a test decides when the loading thread goes on.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "level/LevelDescription.h"
#include "level/LevelGeometry.h"

// Copies text into a fixed field; a text that fills the field gets no terminator, as in
// a file.
template <std::size_t N>
void CopyField(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N));
}

// How long a test waits for another thread before it fails instead of hanging.
constexpr std::chrono::seconds kWaitBound{30};

struct FakeLevelSource {
    std::vector<KRV_SKYBOX_T> skyBoxes;
    std::vector<KRV_MATERIAL_T> materials;
    std::vector<std::vector<uint8_t>> lightmapPixels;
    std::vector<KRV_LIGHTMAP_T> lightmaps;
    std::vector<KRV_FACE_T> faces;
    std::vector<KRV_OBJECT_T> objects;
    std::vector<KRV_KEY_T> keys;
    std::vector<KRV_TELEPORT_T> teleports;
    std::vector<KRV_AI_PATH_T> aiPaths;
    std::vector<KRV_LINKAGE_T> linkages;
    std::vector<KRV_DECAL_T> decals;
    bool fail = false; // Load answers null: the file cannot be read

    // What the loads saw.
    int loads = 0;
    std::string lastPath;
    std::thread::id loadThread;

    // The latch: while held, Load waits after announcing that it has started.
    void Hold()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_held = true;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_held = false;
        }
        m_changed.notify_all();
    }
    // False when no load has started within the bound; the latch is then released, so
    // a load that starts late cannot hold the test's teardown.
    bool WaitUntilLoadStarted()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_changed.wait_for(lock, kWaitBound, [this] { return m_started; }))
            return true;
        m_held = false;
        m_changed.notify_all();
        return false;
    }
    void EnterLoad()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_started = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held; });
    }

    static KRV_MATERIAL_T Material(const char* path, const char* detail = "", const char* bump = "")
    {
        KRV_MATERIAL_T m{};
        CopyField(m.path, path);
        CopyField(m.detail, detail);
        CopyField(m.bump, bump);
        return m;
    }
    static KRV_FACE_T Face(uint16_t matId, uint16_t lightmapId)
    {
        KRV_FACE_T f{};
        f.matId = matId;
        f.lightmapId = lightmapId;
        return f;
    }
    static KRV_OBJECT_T Object(const char* name, int32_t type, uint16_t keyID, uint16_t linkage)
    {
        KRV_OBJECT_T o{};
        CopyField(o.name, name);
        o.type = type;
        o.keyID = keyID;
        o.linkage = linkage;
        return o;
    }
    static KRV_KEY_T Key(float x, float y, float z)
    {
        KRV_KEY_T k{};
        k.p = {x, y, z};
        k.quat[3] = 1.0f;
        k.scale = {1.0f, 1.0f, 1.0f};
        return k;
    }
    static KRV_LINKAGE_T Linkage(const char* name, const char* parent)
    {
        KRV_LINKAGE_T l{};
        CopyField(l.name, name);
        CopyField(l.parent, parent);
        return l;
    }
    static KRV_TELEPORT_T Teleport(uint16_t linkage)
    {
        KRV_TELEPORT_T t{};
        t.linkage = linkage;
        return t;
    }
    static KRV_AI_PATH_T Path(float width, uint16_t keyID, uint16_t keysAmount, uint16_t linkage = 0xFFFF)
    {
        KRV_AI_PATH_T p{};
        p.width = width;
        p.keyID = keyID;
        p.keysAmount = keysAmount;
        p.linkage = linkage;
        return p;
    }
    // A lightmap of the full size, every texel one colour.
    void AddLightmap(uint8_t value, uint32_t bytes = 256 * 256 * 3)
    {
        lightmapPixels.emplace_back(bytes, value);
        lightmaps.clear();
        for (auto& pixels : lightmapPixels) {
            KRV_LIGHTMAP_T l{};
            l.data = pixels.data();
            l.size = static_cast<uint32_t>(pixels.size());
            lightmaps.push_back(l);
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_started = false;
};

// The source the next fake geometry serves.
inline FakeLevelSource*& CurrentFakeLevelSource()
{
    static FakeLevelSource* source = nullptr;
    return source;
}

class FakeLevelData : public CLevelData {
public:
    explicit FakeLevelData(FakeLevelSource* source) : m_source(source) {}
    ~FakeLevelData() override { Forget(); }

    CLevelDescription* Load(const char* path) override
    {
        if (!m_source)
            return nullptr;
        m_source->EnterLoad();
        ++m_source->loads;
        m_source->lastPath = path ? path : "";
        m_source->loadThread = std::this_thread::get_id();
        if (m_source->fail)
            return nullptr;
        FakeLevelSource& s = *m_source;
        Serve(m_description.skyBoxes, m_description.skyBoxCount, s.skyBoxes);
        Serve(m_description.materials, m_description.materialCount, s.materials);
        Serve(m_description.lightmaps, m_description.lightmapCount, s.lightmaps);
        Serve(m_description.faces, m_description.faceCount, s.faces);
        Serve(m_description.objects, m_description.objectCount, s.objects);
        Serve(m_description.keys, m_description.keyCount, s.keys);
        Serve(m_description.teleports, m_description.teleportCount, s.teleports);
        Serve(m_description.aiPaths, m_description.aiPathCount, s.aiPaths);
        Serve(m_description.linkages, m_description.linkageCount, s.linkages);
        Serve(m_description.decals, m_description.decalCount, s.decals);
        m_loaded = true;
        return &m_description;
    }
    CLevelDescription* GetLevelDescription() override { return m_loaded ? &m_description : nullptr; }

    static CLevelData* Make() { return new FakeLevelData(CurrentFakeLevelSource()); }

private:
    template <class T>
    static void Serve(T*& array, uint32_t& count, std::vector<T>& records)
    {
        array = records.empty() ? nullptr : records.data();
        count = static_cast<uint32_t>(records.size());
    }
    // The records belong to the source, never to the description.
    void Forget()
    {
        CLevelDescription& d = m_description;
        d.skyBoxes = nullptr;
        d.skyBoxCount = 0;
        d.materials = nullptr;
        d.materialCount = 0;
        d.lightmaps = nullptr;
        d.lightmapCount = 0;
        d.faces = nullptr;
        d.faceCount = 0;
        d.objects = nullptr;
        d.objectCount = 0;
        d.keys = nullptr;
        d.keyCount = 0;
        d.teleports = nullptr;
        d.teleportCount = 0;
        d.aiPaths = nullptr;
        d.aiPathCount = 0;
        d.linkages = nullptr;
        d.linkageCount = 0;
        d.decals = nullptr;
        d.decalCount = 0;
    }

    FakeLevelSource* m_source;
    CLevelDescription m_description;
    bool m_loaded = false;
};
