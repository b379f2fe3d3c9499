/*
 * Keeps a chess piece's square and side and turns the board's orders into variables and events for
 * its script. A move first gives the figure its new square and then an order, because the order
 * takes its destination from the stored file and rank. The mode is held only in the script
 * variable, so changes made by the script are seen here too. A killed figure is hidden rather than
 * deleted, and can be reanimated when a position is loaded.
 */
#include "game/ChessFigure.h"

#include <cstdio>

#include "game/ChessBoard.h"
#include "game/GroundQuad.h"
#include "game/SquareNames.h"
#include "render/PMTemplate.h"
#include "render/VertexTypes.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kShadowTexture = "Shadow";
constexpr const char* kShadowDirectory = ".\\Textures\\Sprite\\";

} // namespace

CMyrrowenFigure::CMyrrowenFigure(int32_t kind) : m_kind(kind)
{
    SetDefaultAngle(0.0f);
}

CMyrrowenFigure::~CMyrrowenFigure() = default;

// The point (1, 2.5, -3) becomes "1.000000 2.500000 -3.000000"; a text longer than 127 characters
// is cut.
std::string CMyrrowenFigure::FormatPoint(const Vec3& point)
{
    char text[128];
    std::snprintf(text, sizeof text, "%f %f %f", static_cast<double>(point.x), static_cast<double>(point.y),
                  static_cast<double>(point.z));
    return text;
}

void CMyrrowenFigure::LoadModel(qimScene* scene, const char* path, const char* /*name*/)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level || !path)
        return;
    // The template's file stem ("pawn" of "models\pawn") names the figure's script.
    CPMTemplate* pmTemplate = scene->LoadTemplate(path, level, 0, true, false);
    if (!pmTemplate)
        return;
    pmTemplate->UseStaticBuffers(false);
    EnableClipDistance(false);
    SetTemplate(pmTemplate);
    // Remembered so that ResetPose can undo a promoted look. A failed load returns earlier and
    // keeps the previous template.
    m_ownTemplate = pmTemplate;
}

bool CMyrrowenFigure::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    SetMode(kIdle);
    if (scene) {
        scene->LoadTexture(kShadowDirectory, kShadowTexture, 1);
        m_shadowTexture = scene->FindTexture(kShadowTexture);
    }
    return CModelObject::InitialUpdate(scene, level);
}

int32_t CMyrrowenFigure::Render(gfx::Device* device, qimScene* scene)
{
    QueueShadow(scene);
    return CModelObject::Render(device, scene);
}

void CMyrrowenFigure::QueueShadow(qimScene* scene)
{
    if (!scene || !m_shadowTexture)
        return;
    const uint32_t colour = m_side == 0 ? kWhiteShadowColour : kDarkShadowColour;
    const Vec3 centre = GetWorldMatrix().GetTranslation();
    // Half the edge goes to each side: a size of 100 at x = 350 spans 300 to 400.
    const float h = m_shadowSize * 0.5f;
    const float y = kShadowHeight; // on the ground, whatever the figure's height
    const float x0 = centre.x - h, x1 = centre.x + h;
    const float z0 = centre.z - h, z1 = centre.z + h;
    scene->ReserveRenderItems(2);
    QueueGroundQuad(scene, m_shadowTexture, colour, x0, z0, x1, z1, y);
}

void CMyrrowenFigure::SetSquare(int32_t file, int32_t rank)
{
    const std::string name = SquareName(file, rank);
    if (name.empty())
        return;
    m_squareName = name;
    m_file = file;
    m_rank = rank;
}

bool CMyrrowenFigure::SetSquareByName(const std::string& name)
{
    // Parsed into locals first, so a bad name cannot leave name, file and rank disagreeing.
    int32_t file = 0, rank = 0;
    if (!ParseSquareName(name, file, rank))
        return false;
    m_squareName = name;
    m_file = file;
    m_rank = rank;
    return true;
}

void CMyrrowenFigure::SetWorldPosition(const Vec3& position)
{
    Matrix4 world = GetWorldMatrix();
    world.SetTranslation(position);
    SetLocalMatrix(world);
    m_targetPosition = position;
}

void CMyrrowenFigure::PlaceOnSquare(const Vec3& position, int32_t file, int32_t rank)
{
    SetSquare(file, rank);
    SetWorldPosition(position);
}

void CMyrrowenFigure::SetType(int32_t side)
{
    m_side = side;
    SetNumberFloat("type", static_cast<float>(side));
}

void CMyrrowenFigure::SetMode(int32_t mode)
{
    SetNumberFloat("mode", static_cast<float>(mode));
}

int32_t CMyrrowenFigure::GetMode()
{
    return static_cast<int32_t>(GetNumberFloat("mode"));
}

void CMyrrowenFigure::SetDefaultAngle(float angle)
{
    m_defaultAngle = angle;
    SetNumberFloat("default_angle", angle);
}

void CMyrrowenFigure::ResetPose()
{
    SetMode(kIdle);
    SetRenderable(true);
    SetUpdatable(true);
    // The template differs after a promotion; the one swapped back in gets its device objects
    // created again.
    if (m_ownTemplate && GetTemplate() != m_ownTemplate) {
        SetTemplate(m_ownTemplate);
        CreateDeviceObjects(nullptr, nullptr);
    }
    if (!GetProperty("promoted").empty())
        SetProperty("promoted", "no");
    SetNumberFloat("promote", 0.0f);
}

void CMyrrowenFigure::LeaveSquare()
{
    // No order with a board may follow until a new square is set, as it would look up -1, -1.
    // ExecuteMove therefore calls this on the victim after ordering the attack.
    m_squareName.clear();
    m_file = -1;
    m_rank = -1;
}

void CMyrrowenFigure::ResetFacing(float angle)
{
    SetDefaultAngle(angle);
}

void CMyrrowenFigure::Reanimate(qimScene* scene, CMyrrowenBoard* board, int32_t file, int32_t rank)
{
    SetRenderable(true);
    SetUpdatable(true);
    SetMode(kIdle);
    ResetPose();
    ResetFacing(m_defaultAngle);
    if (board)
        PlaceOnSquare(board->SquareToWorld(file, rank), file, rank);
    // Sent last, when pose, facing and square are already set.
    CallScriptEvent(scene, "Reanimate", 0.0f);
}

void CMyrrowenFigure::Kill(qimScene* scene)
{
    SetRenderable(false);
    SetUpdatable(false);
    SetMode(kKilled);
    CallScriptEvent(scene, "Kill", 0.0f);
}

void CMyrrowenFigure::GiveOrder(CMyrrowenBoard* board, int32_t mode)
{
    // For White's king-side castling the rook is set to file 5, rank 0 before WalkTo, so that
    // square is looked up here. Without a board the previous target is used again.
    if (board)
        m_targetPosition = board->SquareToWorld(m_file, m_rank);
    SetProperty("target", FormatPoint(m_targetPosition));
    SetProperty("from", FormatPoint(GetWorldMatrix().GetTranslation()));
    // Written last, after the points that belong to the new mode.
    SetMode(mode);
}

void CMyrrowenFigure::WalkTo(CMyrrowenBoard* board)
{
    GiveOrder(board, kWalking);
}

// In an en passant capture this follows WalkTo and replaces mode 2 by 1; the destination stays the
// mover's new square, not the victim's.
void CMyrrowenFigure::Attack(CMyrrowenBoard* board, CMyrrowenFigure* victim)
{
    if (victim)
        SetProperty("target_figure", victim->GetName());
    GiveOrder(board, kAttacking);
}
