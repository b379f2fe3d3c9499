// Mesh templates: loading, bounds, materials and batches, device objects.
#include "render/PMTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ErrorReport.h"
#include "core/FileRoutines.h"
#include "core/Log.h"
#include "core/PackStream.h"
#include "core/SettingParsers.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

// Loading may run without a scene, and its warnings then go to the log's own console.
CConsoleLines* ConsoleOf(qimScene* scene)
{
    return scene ? scene->GetConsole() : GetLogConsole();
}

std::string LevelDirectory(const CLoadedLevel* level)
{
    return level ? level->GetDirectory() : std::string();
}

} // namespace

CPMTemplate::CPMTemplate(const std::string& name)
    : m_templateName(name), m_staticCache(std::make_unique<TemplateStaticCache>())
{
    // The template is a scene object only for the initialisation and device passes; the model
    // objects that use it do the drawing.
    SetUpdatable(false);
    SetRenderable(false);
}

CPMTemplate::~CPMTemplate()
{
    ReleaseStaticBuffers();
}

// ---------------------------------------------------------------------------------
// Loading.

bool CPMTemplate::Load(CLoadedLevel* level, const std::string& relativePath, qimScene* scene, int32_t reserved,
                       bool setupMaterials)
{
    // The old contents go before the file is opened, so a failed load leaves no mesh rather than
    // the previous one.
    if (!ReleaseDeviceObjects() || !FreeGeometry())
        return false;
    const std::string fullPath = LevelDirectory(level) + relativePath;
    DebugPrint("CPMTemplate::Load(%s)\n", fullPath.c_str());
    m_path.clear();

    PackStream* stream = PackStreamOpen(fullPath.c_str(), "rb");
    if (!stream)
        return false;
    // Set as soon as the file opens, so a file refused below still reports its path while a
    // missing one leaves it empty.
    m_path = fullPath;
    PmMesh mesh;
    std::string error;
    const bool read = ReadPm(stream, mesh, error);
    // Closed before the result is looked at, so both outcomes release the stream.
    PackStreamClose(stream);
    if (!read) {
        LogMessage(ConsoleOf(scene), "Warning: template file [%s] refused: %s", fullPath.c_str(), error.c_str());
        return false;
    }
    // A bad collapse map costs only the level of detail; the rest of the mesh is kept, unlike
    // after a failed read.
    if (!mesh.collapseMap.empty() && !CheckCollapseMap(mesh.collapseMap, mesh.vertices.size(), &error)) {
        LogMessage(ConsoleOf(scene), "Warning: template file [%s]: %s; drawn without level of detail",
                   fullPath.c_str(), error.c_str());
        mesh.collapseMap.clear();
    }
    // Batches point into this mesh's triangle array, so they may only be built after the move.
    m_mesh = std::move(mesh);
    DebugPrint("Loaded %d vertices %d triangles %d materials %d helpers\n", GetVertexCount(), GetTriangleCount(),
               GetMaterialCount(), GetHelperCount());

    ComputeBounds(scene);
    // Without this step the material indices, names and batches stay empty, as FreeGeometry left
    // them.
    if (setupMaterials)
        SetupMaterials(level, scene, reserved);
    return true;
}

bool CPMTemplate::ComputeBounds(qimScene* /*scene*/)
{
    // Starts with the box inside out, so that the first vertex sets both corners.
    m_boxMin = Vec3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_boxMax = Vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const Vec3& p : m_mesh.vertices) {
        m_boxMin = Vec3(std::min(m_boxMin.x, p.x), std::min(m_boxMin.y, p.y), std::min(m_boxMin.z, p.z));
        m_boxMax = Vec3(std::max(m_boxMax.x, p.x), std::max(m_boxMax.y, p.y), std::max(m_boxMax.z, p.z));
    }
    // Half the box diagonal, so the sphere about the centre encloses the box: corners (0,0,0) and
    // (2,4,4) give a diagonal of 6, radius 3 and centre (1,2,2).
    m_radius = (m_boxMax - m_boxMin).Length() * 0.5f;
    m_boxCenter = (m_boxMin + m_boxMax) * 0.5f;
    return true;
}

// Clears whatever refers to the mesh together with it: batches hold pointers to its triangles and
// the requested names hold indices into the animation list. Static buffers are not touched here;
// Load releases them first.
bool CPMTemplate::FreeGeometry()
{
    m_mesh = PmMesh();
    m_adjacency.clear();
    m_batches.clear();
    m_materialIndex.clear();
    m_materialNames.clear();
    m_lightmap = nullptr;
    m_animations.clear();
    m_requestedAnimations.clear();
    m_deformers.clear();
    m_staticCache = std::make_unique<TemplateStaticCache>();
    return true;
}

// ---------------------------------------------------------------------------------
// Materials and batches.

std::string CPMTemplate::GetMaterialLabel(uint32_t index) const
{
    char label[512];
    // This label is the key that ties a template material to its level material, for example
    // "Material[car] - [2]". Set-up, InitialUpdate and CreateDeviceObjects all search by it, so
    // its form has to be the same for all three.
    std::snprintf(label, sizeof label, "Material[%s] - [%u]", m_templateName.c_str(), index);
    return label;
}

const std::string& CPMTemplate::GetMaterialName(int32_t index) const
{
    static const std::string kNone;
    if (index < 0 || index >= static_cast<int32_t>(m_materialNames.size()))
        return kNone;
    return m_materialNames[static_cast<size_t>(index)];
}

bool CPMTemplate::SetupMaterials(CLoadedLevel* level, qimScene* scene, int32_t /*reserved*/)
{
    // True only with a scene, which is why the normal map lookup below can use the scene
    // unchecked.
    const bool bumpMapping = scene && ParseBool(scene->GetProperty("BumpMapping"), true);
    const size_t count = m_mesh.materials.size();
    m_materialIndex.assign(count, kNoMaterial);
    m_materialNames.assign(count, std::string());
    const std::string textureDirectory = LevelDirectory(level) + "Textures\\";

    for (size_t i = 0; i < count; ++i) {
        const std::string name = m_mesh.materials[i].name;
        m_materialNames[i] = name;
        auto* material = new CMaterial();
        qimTexture* base = nullptr;
        if (scene && scene->LoadTexture(textureDirectory, name))
            base = scene->FindTexture(name);
        // When the texture could not be loaded, the stage keeps just its name and the material
        // looks it up again in its own CreateDeviceObjects.
        material->SetStage(CMaterial::kStageBase, name, base);
        const std::string normalMap = name + "_normal";
        // Optional: a material may have a bump map beside it.
        if (bumpMapping && scene->LoadTexture(textureDirectory, normalMap, -1, true))
            material->SetStage(CMaterial::kStageBump, normalMap, scene->FindTexture(normalMap));
        // The new material is this loop's to delete until AddLevelMaterial answers true.
        const std::string label = GetMaterialLabel(static_cast<uint32_t>(i));
        // A label the level already holds keeps its first material.
        if (!scene || !scene->AddLevelMaterial(material, level, label))
            delete material;
        // Searched by label instead of assuming the material just made, since an earlier one may
        // hold the label.
        const int32_t found = level ? level->FindMaterialIndex(label) : -1;
        if (found >= 0)
            m_materialIndex[i] = static_cast<uint16_t>(found);
    }

    if ((GetFlags() & kPmLightmap) && !m_mesh.lightmaps.empty() && scene) {
        // A file title of "car" gives the texture name "car\lightmap" below the level's texture
        // directory.
        const std::string name = FileTitle(m_path) + "\\lightmap";
        LogMessage(ConsoleOf(scene), "using %s%s lightmap", textureDirectory.c_str(), name.c_str());
        scene->LoadTexture(textureDirectory, name, 1);
        m_lightmap = scene->FindTexture(name);
    }

    BuildBatches();
    // Only sets the flag; no buffer is built here.
    UseStaticBuffers(true);
    return true;
}

// Groups the triangles by key in an ordered map, so batches come out in ascending key order and
// glass follows the opaque ones. The batches keep pointers, so the triangle array must not be
// reallocated while they exist.
void CPMTemplate::BuildBatches()
{
    m_batches.clear();
    // Glass materials share one batch after all others unless they are kept apart.
    std::map<uint16_t, std::vector<PMTriangle*>> groups;
    for (PMTriangle& triangle : m_mesh.triangles) {
        const uint16_t material = triangle.material;
        const bool glass = m_mesh.materials[material].IsGlass();
        uint16_t key;
        // Kept apart, glass material 3 gets key 1027, behind opaque materials numbered below 1024,
        // and a batch of its own. Otherwise all glass falls under 0x8000.
        if (m_keepGlassApart)
            key = static_cast<uint16_t>(material + (glass ? 1024 : 0));
        else
            key = glass ? kGlassBatchKey : material;
        groups[key].push_back(&triangle);
    }
    m_batches.reserve(groups.size());
    for (auto& [key, triangles] : groups) {
        TemplateBatch batch;
        // The sorting offset is not stored: a separate glass group under 1027 gets back its real
        // material index 3 from its first triangle.
        batch.key = (!m_keepGlassApart && key == kGlassBatchKey) ? kGlassBatchKey : triangles.front()->material;
        batch.triangles = std::move(triangles);
        m_batches.push_back(std::move(batch));
    }
}

// Makes sure that this level has a material for each template material, since a cached template
// may have been set up for another level.
bool CPMTemplate::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    if (!level)
        return true;
    const size_t count = m_mesh.materials.size();
    m_materialIndex.resize(count, kNoMaterial);
    for (size_t i = 0; i < count; ++i) {
        const std::string label = GetMaterialLabel(static_cast<uint32_t>(i));
        const int32_t found = level->FindMaterialIndex(label);
        if (found >= 0) {
            m_materialIndex[i] = static_cast<uint16_t>(found);
            continue;
        }
        // Looked up by CreateDeviceObjects.
        auto* material = new CMaterial();
        material->SetStage(CMaterial::kStageBase, m_mesh.materials[i].name, nullptr);
        if (!scene || !scene->AddLevelMaterial(material, level, label))
            delete material;
        // Left open even after a successful add; CreateDeviceObjects searches for the label again
        // and fills in the index.
        m_materialIndex[i] = kNoMaterial;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Device objects.

bool CPMTemplate::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* scene)
{
    if (!ReleaseDeviceObjects())
        return false;
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    const size_t count = m_mesh.materials.size();
    m_materialIndex.resize(count, kNoMaterial);
    for (size_t i = 0; i < count; ++i) {
        // With no current level there is nothing to search, so every material falls back to index
        // 0.
        if (!level) {
            m_materialIndex[i] = 0;
            continue;
        }
        const std::string label = GetMaterialLabel(static_cast<uint32_t>(i));
        int32_t found = level->FindMaterialIndex(label);
        // Adds a material under the missing label by name only, then searches again, because the
        // index is known only once the level holds it.
        if (found < 0) {
            auto* material = new CMaterial();
            material->SetStage(CMaterial::kStageBase, m_mesh.materials[i].name, nullptr);
            if (!scene->AddLevelMaterial(material, level, label))
                delete material;
            found = level->FindMaterialIndex(label);
        }
        m_materialIndex[i] = found >= 0 ? static_cast<uint16_t>(found) : kNoMaterial;
    }

    const bool envMapping = scene && ParseBool(scene->GetProperty("EnvMapping"), true);
    if (level) {
        for (TemplateBatch& batch : m_batches) {
            // The glass batch takes its maps from template material 0.
            const size_t material = batch.key & 0x7FFFu;
            CMaterial* levelMaterial =
                material < m_materialIndex.size() ? level->GetMaterial(m_materialIndex[material]) : nullptr;
            // Cleared first, since the pointers may come from an earlier pass and the material may
            // no longer have these maps.
            batch.envMaterial = nullptr;
            batch.paintMaterial = nullptr;
            if (!levelMaterial)
                continue;
            // Tests the name, not the texture, so the result does not depend on whether the map
            // has been looked up yet.
            if (envMapping && !levelMaterial->GetStageName(CMaterial::kStageEnvironment).empty()) {
                batch.envMaterial = levelMaterial;
                m_hasEnvironmentBatches = true;
            }
            // Paint does not depend on the EnvMapping property, so a batch can have a paint
            // material without an environment one.
            if (!levelMaterial->GetStageName(CMaterial::kStagePaint).empty())
                batch.paintMaterial = levelMaterial;
        }
    }
    m_deviceObjectsCreated = true;
    return true;
}

bool CPMTemplate::ReleaseDeviceObjects()
{
    // Reset here because CreateDeviceObjects only ever raises this flag, when it meets a batch
    // with an environment map.
    m_hasEnvironmentBatches = false;
    m_deviceObjectsCreated = false;
    ReleaseStaticBuffers();
    return true;
}

// Takes each buffer out of the scene's named objects before dropping the reference, since the
// removal needs the pointer. Without a scene only the references go.
void CPMTemplate::ReleaseStaticBuffers()
{
    qimScene* scene = GetScene();
    if (m_staticIB) {
        if (scene)
            scene->RemoveNamedObject(m_staticIB.Get());
        m_staticIB = nullptr;
    }
    if (m_staticVB) {
        if (scene)
            scene->RemoveNamedObject(m_staticVB.Get());
        m_staticVB = nullptr;
    }
}

void CPMTemplate::UseStaticBuffers(bool on)
{
    if (m_useStaticBuffers == on)
        return;
    m_useStaticBuffers = on;
    // Only switching off has work to do; switching on leaves the buffers to the static drawing
    // path.
    if (!on)
        ReleaseStaticBuffers();
}

void CPMTemplate::SetBumpMapping(bool on)
{
    if (m_bumpMapping == on)
        return;
    m_bumpMapping = on;
    // Dropped on a change in either direction, so no buffer made under the old setting stays in
    // use.
    ReleaseStaticBuffers();
}

bool CPMTemplate::AddVertexDeformer(CVertexDeformer* deformer)
{
    if (!deformer)
        return false;
    // The kind decides, not the pointer, so a second deformer of a kind already present is turned
    // down.
    for (const auto& present : m_deformers) {
        if (present->GetKind() == deformer->GetKind())
            return false;
    }
    // Ownership passes here; on both false answers above the caller still has to free the
    // deformer.
    m_deformers.emplace_back(deformer);
    return true;
}
