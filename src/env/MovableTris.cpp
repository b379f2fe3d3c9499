/*
 * Keeps a list of loose triangles that other objects fill through AddTriangle; Update moves and
 * expires them, and Render copies the remaining ones into the scene's render queue.
 */
#include "env/MovableTris.h"

#include <algorithm>
#include <cstring>

#include "scene/Scene.h"

CMovableTris::CMovableTris()
{
    SetName(kName);
}

CMovableTris::~CMovableTris() = default;

void CMovableTris::AddTriangle(const MovableTriangle& triangle)
{
    m_triangles.push_back(triangle);
}

bool CMovableTris::Update(qimScene* scene)
{
    const float dt = scene ? scene->GetFrameTime() : 0.0f;
    for (MovableTriangle& triangle : m_triangles) {
        // Speed changes before position: a frame of 0.1 s takes 50 off velocity.y first. The three
        // vertices shift equally, so a triangle neither turns nor deforms.
        triangle.velocity.y -= kGravity * dt;
        triangle.lifetime -= dt;
        for (VertexPNT2& vertex : triangle.vertices)
            vertex.position += triangle.velocity * dt;
    }
    // A burst that expires together drains at one triangle per update.
    auto expired = std::find_if(m_triangles.begin(), m_triangles.end(),
                                [](const MovableTriangle& triangle) { return triangle.lifetime < 0.0f; });
    // Other expired triangles keep moving and being drawn until their turn comes.
    if (expired != m_triangles.end())
        m_triangles.erase(expired);
    return true;
}

int32_t CMovableTris::Render(gfx::Device* /*device*/, qimScene* scene)
{
    if (m_triangles.empty() || !scene)
        return 0;
    scene->ReserveRenderItems(static_cast<int32_t>(m_triangles.size()));
    for (const MovableTriangle& triangle : m_triangles) {
        VertexPNT2* out = scene->AddRenderItem(triangle.material, 0, 0xFFFFFFFFu);
        // The vertices must be in place before InsertQueuedTriangle queues the item.
        std::memcpy(out, triangle.vertices, sizeof triangle.vertices);
        scene->InsertQueuedTriangle();
    }
    return 0;
}

void CMovableTris::OnCommand(qimScene* /*scene*/, int32_t /*code*/, void* /*data*/) {}
