#include "env/ParticleSource.h"

void CParticleSource::SetTransform(const Vec3& position, const Vec3& scale, const Quaternion& rotation)
{
    m_transform = Matrix4::Scaling(scale) * Matrix4(rotation) * Matrix4::Translation(position);
}
