#pragma once
#include <cfloat>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/AlfAnimation.h"
#include "core/Maths.h"
#include "core/PmFile.h"
#include "platform/gfx/Device.h"
#include "render/TemplateStaticCache.h"
#include "render/VertexDeformer.h"
#include "scene/SceneObject.h"

class CMaterial;
class CModelObject;
class qimTexture;
struct VertexPNT2;
struct LodEntry;
namespace template_stream {
class BatchTriangles;
}

// The triangles of a template drawn with one material. Key: the template material
// index, or kGlassBatchKey for the shared batch of glass materials.
struct TemplateBatch {
    uint16_t key = 0xFFFF;
    std::vector<PMTriangle*> triangles; // into the template's triangle array, in triangle order
    CMaterial* envMaterial = nullptr;   // the level material when it has an environment map
    CMaterial* paintMaterial = nullptr; // the level material when it has a paint map
    // Written by the static-buffer path.
    int32_t startIndex = 0;
    int32_t minVertex = 0;
    int32_t vertexSpan = 0;
    int32_t reserved = 0;

    int32_t GetTriangleCount() const { return static_cast<int32_t>(triangles.size()); }
};

// The shared mesh of model objects, cars, characters, figures and editor items, read
// from a ".pm" file and cached by name in the scene (qimScene::LoadTemplate). Each level
// that uses a template lists it as a non-owned object, so the level's initialisation and
// device passes reach it; it is neither updated nor drawn as an object.
class CPMTemplate : public CSceneObject {
public:
    static constexpr uint16_t kGlassBatchKey = 0x8000;
    static constexpr uint16_t kNoMaterial = 0xFFFF;

    explicit CPMTemplate(const std::string& name);
    ~CPMTemplate() override;

    // Scene object.
    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* /*scene*/) override { return true; }
    int32_t Render(gfx::Device* /*device*/, qimScene* /*scene*/) override { return 0; }

    // Reads level directory + path. False, logging why for a damaged file, when the file
    // is missing or damaged; a collapse map that could loop or leave the vertices is
    // dropped with a log line and the template draws in full.
    bool Load(CLoadedLevel* level, const std::string& relativePath, qimScene* scene, int32_t reserved,
              bool setupMaterials);
    bool ComputeBounds(qimScene* scene);
    // Level materials for the template's materials, the lightmap and the batches.
    bool SetupMaterials(CLoadedLevel* level, qimScene* scene, int32_t reserved);
    // Frees everything read from the file, the batches, animations and deformers.
    bool FreeGeometry();
    void UseStaticBuffers(bool on);
    bool IsUsingStaticBuffers() const { return m_useStaticBuffers; }
    void SetBumpMapping(bool on);
    bool IsBumpMapping() const { return m_bumpMapping; }
    void SetKeepGlassApart(bool on) { m_keepGlassApart = on; }
    // "Material[<template name>] - [<i>]": the label of template material i in a level.
    std::string GetMaterialLabel(uint32_t index) const;

    // The map editor marks its templates and sets a number on them.
    void SetEditorFlag(bool on) { m_editorFlag = on; }
    bool GetEditorFlag() const { return m_editorFlag; }
    void SetEditorNumber(int32_t value) { m_editorNumber = value; }
    int32_t GetEditorNumber() const { return m_editorNumber; }

    // The mesh.
    const PMHeader& GetHeader() const { return m_mesh.header; }
    uint8_t GetFlags() const { return m_mesh.header.Flags(); }
    int32_t GetVertexCount() const { return static_cast<int32_t>(m_mesh.vertices.size()); }
    const Vec3* GetVertices() const { return m_mesh.vertices.data(); }
    // Null without normals in the file.
    const Vec3* GetNormals() const { return m_mesh.normals.empty() ? nullptr : m_mesh.normals.data(); }
    int32_t GetTriangleCount() const { return static_cast<int32_t>(m_mesh.triangles.size()); }
    const PMTriangle* GetTriangles() const { return m_mesh.triangles.data(); }
    // Null without lightmap records.
    const PMLightmapRecord* GetLightmapRecords() const
    {
        return m_mesh.lightmaps.empty() ? nullptr : m_mesh.lightmaps.data();
    }
    qimTexture* GetLightmapTexture() const { return m_lightmap; }
    const PMMaterial* GetMaterials() const { return m_mesh.materials.data(); }
    int32_t GetMaterialCount() const { return static_cast<int32_t>(m_mesh.materials.size()); }
    // Set by SetupMaterials; empty outside the list.
    const std::string& GetMaterialName(int32_t index) const;
    // The level material index of each template material (kNoMaterial: not yet known).
    const std::vector<uint16_t>& GetMaterialIndex() const { return m_materialIndex; }
    // Empty when the file has none or it was dropped.
    const std::vector<uint16_t>& GetCollapseMap() const { return m_mesh.collapseMap; }
    int32_t GetBatchCount() const { return static_cast<int32_t>(m_batches.size()); }
    const TemplateBatch* GetBatches() const { return m_batches.data(); }
    TemplateBatch* GetBatches() { return m_batches.data(); }
    int32_t GetHelperCount() const { return static_cast<int32_t>(m_mesh.helpers.size()); }
    const PMHelper* GetHelpers() const { return m_mesh.helpers.data(); }
    // The template name, the key of the scene's cache.
    const std::string& GetName() const { return m_templateName; }
    // The file it was read from; empty before a file was opened.
    const std::string& GetPath() const { return m_path; }
    const Vec3& GetBoxMin() const { return m_boxMin; }
    const Vec3& GetBoxMax() const { return m_boxMax; }
    const Vec3& GetBoxCenter() const { return m_boxCenter; }
    float GetRadius() const { return m_radius; }
    bool HasEnvironmentBatches() const { return m_hasEnvironmentBatches; }
    bool AreDeviceObjectsCreated() const { return m_deviceObjectsCreated; }

    // Static buffers, built by the static-buffer path.
    gfx::Ref<gfx::VertexBuffer>& StaticVertexBuffer() { return m_staticVB; }
    gfx::Ref<gfx::IndexBuffer>& StaticIndexBuffer() { return m_staticIB; }
    TemplateStaticCache* GetStaticCache() const { return m_staticCache.get(); }

    // Deformers: one of each kind; the template owns those it takes. False (the caller
    // keeps it) when one of that kind is present.
    bool AddVertexDeformer(CVertexDeformer* deformer);
    const std::vector<std::unique_ptr<CVertexDeformer>>& GetDeformers() const { return m_deformers; }
    int32_t GetDeformerTick() const { return m_deformerTick; }
    void SetDeformerTick(int32_t tick) { m_deformerTick = tick; }
    int32_t GetDeformerInterval() const { return m_deformerInterval; }
    void SetDeformerInterval(int32_t ticks) { m_deformerInterval = ticks; }

    // Animations, loaded on first use from "animations\<file title>\<name>.alf".
    // -1 (with a warning) when the file is missing, damaged or does not match the
    // template's vertices.
    int32_t LoadAnimation(const std::string& name);
    int32_t GetAnimationCount() const { return static_cast<int32_t>(m_animations.size()); }
    // The caller guarantees a valid index.
    AlfAnimation* GetAnimation(int32_t index) const { return m_animations[static_cast<size_t>(index)].get(); }
    // Null outside the list.
    const char* GetAnimationName(int32_t index) const;
    // The first node's frame count; 0 outside the list.
    int32_t GetAnimationFrameCount(int32_t index) const;
    // The node whose name equals name ignoring case; -1 when absent or outside the list.
    int32_t FindAnimationNode(int32_t index, const std::string& name) const;
    // The node's matrix at frame |frame mod frame count| in the engine's axes.
    bool GetAnimationNodeMatrix(int32_t index, int32_t node, int32_t frame, Matrix4& out) const;
    // Writes x, y, z of every vertex posed at the frame into out (V entries).
    void PoseVertices(int32_t animation, int32_t frame, Vec4* out, CModelObject* object) const;
    // Re-poses the object's working vertices when its animation or whole frame changed.
    bool UpdatePose(CModelObject* object);
    // Node first is re-posed under node second when an object with bone transforms is posed.
    void AddRecalcHierarchy(const std::string& first, const std::string& second) { m_recalcHierarchy[first] = second; }
    const std::map<std::string, std::string>& GetRecalcHierarchy() const { return m_recalcHierarchy; }
    // Face normals and summed vertex normals of the object's working positions.
    void RecomputeNormals(CModelObject* object);

    // Draws one instance; the number of triangles submitted (glass handed to the render
    // queue not counted), 0 when culled, -1 when the vertex format cannot be set.
    int32_t RenderInstance(gfx::Device* device, qimScene* scene, CModelObject* object);
    // The same through the template's welded static buffers.
    int32_t RenderInstanceStatic(gfx::Device* device, qimScene* scene, CModelObject* object);
    // Re-poses and deforms the object's working positions when their tick has come; true
    // when it re-posed or the template has deformers.
    bool UpdateVertices(qimScene* scene, CModelObject* object);
    // The object's triangles without material set-up (the caller set the world transform).
    int32_t DrawInstanceGeometry(gfx::Device* device, qimScene* scene, CModelObject* object, bool env);
    int32_t DrawInstanceGeometryStatic(gfx::Device* device, qimScene* scene, CModelObject* object, bool env);
    // Stages of a painted batch: (paint map + texture factor) x base texture x diffuse.
    static void SetPaintStageStates(gfx::Device* device);

    // Glass breaking. A triangle is breakable when its material is glass (false outside
    // the list).
    bool IsBreakableTriangle(int32_t index) const;
    // Corners 2, 1, 0 of a triangle in world space; answers its level material index
    // (kNoMaterial, corners zeroed, for an index outside the list).
    uint16_t GetTriangleWorldVertices(CModelObject* object, int32_t index, VertexPNT2 out[3], bool& glass) const;
    // The piece of triangles of index's material connected to it through shared vertices,
    // index first (empty for an index outside the list).
    void CollectConnectedTriangles(int32_t index, std::vector<int32_t>& out) const;

    // Level of detail. The factor for an object at distance d: 5 x radius / d (1 at
    // d <= 0) times the threshold, within [0.05, 1]; the limit: V x factor / divisor,
    // at least 30 (30 with divisor 0).
    float ComputeLodFactor(float distance, float threshold) const;
    int32_t ComputeLodVertexLimit(float factor) const;
    // Rebuilds, when due, the object's list for one batch; runningIndex advances by one
    // per triangle of the batch.
    void BuildLodTriangles(float factor, CModelObject* object, int32_t batchIndex, int32_t vertexLimit,
                           int32_t& runningIndex) const;

private:
    void BuildBatches();
    void ReleaseStaticBuffers();

    // The dynamic-buffer draw of one object.
    struct DrawContext;
    uint16_t LevelMaterialOf(uint32_t templateMaterial) const;
    // Rebuilds the batch's level-of-detail list when due; null when the object has none.
    const std::vector<LodEntry>* PrepareLodList(const DrawContext& context, int32_t batchIndex) const;
    void QueueGlass(const DrawContext& context, int32_t batchIndex, bool corner) const;
    int32_t DrawLightmapped(const DrawContext& context) const;
    int32_t DrawLit(const DrawContext& context) const;
    // A batch's level-of-detail triangles drawn indexed; -1 when they cannot be.
    int32_t DrawSharedCorners(const DrawContext& context, int32_t batchIndex,
                              const template_stream::BatchTriangles& triangles) const;
    int32_t DrawEnvironmentPass(gfx::Device* device, qimScene* scene, CModelObject* object);

    PmMesh m_mesh; // the header copy and every array read from the file
    std::vector<std::unique_ptr<AlfAnimation>> m_animations;
    std::map<std::string, int32_t> m_requestedAnimations; // lower-cased requested name -> index
    std::vector<std::vector<int32_t>> m_adjacency;        // per vertex: triangles using it
    qimTexture* m_lightmap = nullptr;
    std::vector<TemplateBatch> m_batches;
    std::vector<uint16_t> m_materialIndex;
    Vec3 m_boxMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 m_boxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    Vec3 m_boxCenter;
    float m_radius = 0.0f;
    std::string m_path;
    std::string m_templateName;
    std::map<std::string, std::string> m_recalcHierarchy;
    std::vector<std::string> m_materialNames;
    bool m_hasEnvironmentBatches = false;
    bool m_deviceObjectsCreated = false;
    bool m_useStaticBuffers = false;
    bool m_bumpMapping = false;
    bool m_keepGlassApart = false;
    bool m_editorFlag = false;
    int32_t m_editorNumber = 0;
    gfx::Ref<gfx::VertexBuffer> m_staticVB;
    gfx::Ref<gfx::IndexBuffer> m_staticIB;
    std::unique_ptr<TemplateStaticCache> m_staticCache;
    std::vector<std::unique_ptr<CVertexDeformer>> m_deformers;
    int32_t m_deformerTick = 0;
    int32_t m_deformerInterval = 0;
};
