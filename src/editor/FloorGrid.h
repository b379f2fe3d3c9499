#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "render/VertexTypes.h"
#include "scene/SceneObject.h"

class CContactList;
class qimTexture;
struct MaterialDesc;

// A rectangle of the level cut into square cells, each a solid column of its own height:
// the floor the map editor builds on. Class id 7. Cells outside the grid are ignored.
class CGrid : public CSceneObject {
public:
    // Depth of a cell's column below its top.
    static constexpr float kColumnDepth = 10000.0f;

    CGrid(const Vec3& origin, int32_t columns, int32_t rows, float cellSize, const char* topTexture,
          const char* sideTexture);
    ~CGrid() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* /*scene*/) override { return true; }
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool ReleaseDeviceObjects() override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    // The part against the cells with a contact list of its own, its joints attached to
    // the part's body when it takes level collisions.
    int32_t CollideObject(qimScene* scene, CRigidPart* part) override;
    // Each cell the part's box reaches is a box open downward; the sum of what the part
    // reports.
    int32_t CollideObject(CRigidPart* part, CContactList& contacts);

    virtual bool ReservedGridQuery(uint32_t, uint32_t, uint32_t) { return false; }
    // Heights relative to the origin's y.
    virtual float GetCellHeight(int32_t column, int32_t row) const;
    virtual void SetCellHeight(int32_t column, int32_t row, float height);
    virtual float GetCellWorldHeight(int32_t column, int32_t row) const;
    virtual void SetCellWorldHeight(int32_t column, int32_t row, float height);
    virtual int32_t GetCellFlags(int32_t column, int32_t row) const;
    virtual void SetCellFlags(int32_t column, int32_t row, int32_t flags);

    // Every cell at height 0 with no flags.
    void Resize(int32_t columns, int32_t rows);
    void SetAllHeights(float height);
    void RebuildCell(int32_t column, int32_t row);
    // The eight corners of the cell's column: the top face, then the bottom face; null
    // outside the grid.
    const Vec3* GetCellCorners(int32_t column, int32_t row) const;

    const Vec3& GetOrigin() const { return m_origin; }
    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }
    float GetCellSize() const { return m_cellSize; }

    // The triangles Render draws: two per cell top, two per wall between different
    // heights (and along the border against the origin's height), clockwise as seen from
    // the side the normal faces.
    void BuildTops(std::vector<VertexPNT>& out) const;
    void BuildWalls(std::vector<VertexPNT>& out) const;

protected:
    bool Inside(int32_t column, int32_t row) const
    {
        return column >= 0 && row >= 0 && column < m_columns && row < m_rows;
    }
    size_t CellIndex(int32_t column, int32_t row) const
    {
        return static_cast<size_t>(row) * static_cast<size_t>(m_columns) + static_cast<size_t>(column);
    }

    Vec3 m_origin;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    std::vector<float> m_heights;
    float m_cellSize = 0.0f;
    std::vector<int32_t> m_flags;
    std::string m_topTextureName;
    std::string m_sideTextureName;
    qimTexture* m_topTexture = nullptr;
    qimTexture* m_sideTexture = nullptr;
    const MaterialDesc* m_topMaterial = nullptr;
    const MaterialDesc* m_sideMaterial = nullptr;
    std::vector<Vec3> m_cellCorners; // eight per cell
};

// The grid that scripts create.
class CFloorGrid : public CGrid {
public:
    // Largest column or row count a script may ask for.
    static constexpr int32_t kMaxSide = 1024;

    CFloorGrid(const Vec3& origin, int32_t columns, int32_t rows, float cellSize, const char* topTexture,
               const char* sideTexture);
    ~CFloorGrid() override;

    CFloorGrid* AsGrid() override { return this; }

    // A new grid, or null (with a log line) when a side count is not in 1..kMaxSide or the
    // cell size is not a positive finite number.
    static CFloorGrid* Create(const Vec3& origin, int32_t columns, int32_t rows, float cellSize,
                              const char* topTexture, const char* sideTexture);
};
