#pragma once
#include <cstdint>
#include <string>

#include "core/Maths.h"
#include "scene/ModelObject.h"

class CMyrrowenBoard;
class qimTexture;

// One chess piece on the 3D board: an animated model whose template script plays the
// walk, the fight and the death. The program gives it a square, a side and orders through
// its script variables; the script reports back through "mode" (0 idle, 1 attacking,
// 2 walking, 3 killed). A blob shadow is queued under it.
class CMyrrowenFigure : public CModelObject {
public:
    // Kind numbers; the board names them "Pawn", "Rook", ... in this order.
    enum Kind : int32_t { kPawn = 1, kRook = 2, kKnight = 3, kBishop = 4, kQueen = 5, kKing = 6 };
    enum Mode : int32_t { kIdle = 0, kAttacking = 1, kWalking = 2, kKilled = 3 };

    static constexpr uint32_t kWhiteShadowColour = 0xC8000032u;
    static constexpr uint32_t kDarkShadowColour = 0xC8320000u;
    static constexpr float kShadowHeight = 2.0f;

    explicit CMyrrowenFigure(int32_t kind);
    ~CMyrrowenFigure() override;

    // Mode 0 and the "Shadow" sprite, then the model's own initialisation.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    // The blob shadow, then the model.
    int32_t Render(gfx::Device* device, qimScene* scene) override;

    virtual void ReservedFigureOp() {}
    // Orders for the square the figure was given last (SetSquareByName): "target" and
    // "from" as "%f %f %f", mode 2.
    virtual void WalkTo(CMyrrowenBoard* board);
    // The same with "target_figure" = the victim's name when there is one, mode 1.
    virtual void Attack(CMyrrowenBoard* board, CMyrrowenFigure* victim);

    // The template of the path in the current level; nothing without a level.
    void LoadModel(qimScene* scene, const char* path, const char* name);

    // A square outside the board or a text that is no square name changes nothing.
    void SetSquare(int32_t file, int32_t rank);
    bool SetSquareByName(const std::string& name);
    // Moves the figure there at once, keeping its rotation; the target position follows.
    void SetWorldPosition(const Vec3& position);
    void PlaceOnSquare(const Vec3& position, int32_t file, int32_t rank);

    void SetType(int32_t side);
    void SetMode(int32_t mode);
    int32_t GetMode();
    void SetDefaultAngle(float angle);
    // Mode 0, drawn and updated, with the look of its own kind again (a promoted pawn's
    // script gives it the look of the piece it became).
    void ResetPose();
    // A captured figure gives up its square at once, so the square's new occupant is the
    // one found there while the fight plays.
    void LeaveSquare();
    // The facing the script turns the figure to; the matrix is the script's.
    void ResetFacing(float angle);
    // Back on the board (on the square when a board is given), then the script event
    // "Reanimate".
    void Reanimate(qimScene* scene, CMyrrowenBoard* board, int32_t file, int32_t rank);
    // Off the board: hidden, not updated, mode 3, then the script event "Kill".
    void Kill(qimScene* scene);

    int32_t GetKind() const { return m_kind; }
    int32_t GetSide() const { return m_side; }
    int32_t GetFile() const { return m_file; }
    int32_t GetRank() const { return m_rank; }
    const std::string& GetSquareName() const { return m_squareName; }
    float GetDefaultAngle() const { return m_defaultAngle; }
    float GetShadowSize() const { return m_shadowSize; }
    const Vec3& GetTargetPosition() const { return m_targetPosition; }
    qimTexture* GetShadowTexture() const { return m_shadowTexture; }

    // "%f %f %f" of a point, as the figure scripts read it.
    static std::string FormatPoint(const Vec3& point);

protected:
    void SetShadowSize(float size) { m_shadowSize = size; }

private:
    void GiveOrder(CMyrrowenBoard* board, int32_t mode);
    void QueueShadow(qimScene* scene);

    CPMTemplate* m_ownTemplate = nullptr; // the kind's own look
    qimTexture* m_shadowTexture = nullptr;
    float m_shadowSize = 100.0f;
    int32_t m_side = 0;
    int32_t m_file = 0;
    int32_t m_rank = 0;
    std::string m_squareName;
    int32_t m_kind = 0;
    float m_defaultAngle = 0.0f;
    Vec3 m_targetPosition;
};
