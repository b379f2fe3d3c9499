// Stand-in until the particle system exists: it holds only the enabled flag, so the
// renderer's calls are in place and carry no bones.
#include "physics/ConstraintParticles.h"

CConstraintParticles::CConstraintParticles() = default;

CConstraintParticles::~CConstraintParticles() = default;

void CConstraintParticles::Enable(bool on)
{
    m_enabled = on ? 1 : 0;
}

void CConstraintParticles::Draw(gfx::Device* /*device*/, qimScene* /*scene*/) {}

void CConstraintParticles::ApplyToVertices(Vec3* /*positions*/, int32_t /*count*/, CModelObject* /*instance*/) {}
