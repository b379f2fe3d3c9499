#pragma once
#include <cstdint>
#include <string>

#include "core/Maths.h"
#include "scene/SceneObject.h"

class CModelObject;
class qimTexture;

// A particle emitter described by a ".psf" file.
class CParticleSource : public CSceneObject {
public:
    CParticleSource();
    ~CParticleSource() override;

    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    CParticleSource* AsParticleSource() override { return this; }

    // Reads the description, loads the sprite texture and emits the first particles;
    // false when the file cannot be read.
    bool LoadDescription(qimScene* scene, const char* file);
    // World matrix = Scaling(scale) x Rotation(rotation) x Translation(position).
    void SetTransform(const Vec3& position, const Vec3& scale, const Quaternion& rotation);
    // The emitter's world matrix, read and written whole by the transform functions.
    Matrix4& Transform() { return m_transform; }
    const Matrix4& GetTransform() const { return m_transform; }
    void FreeParticles();
    void SetCreationFunction(const std::string& name);
    void SetUpdateFunction(const std::string& name);
    const std::string& GetUpdateFunction() const { return m_updateFunction; }

private:
    Matrix4 m_transform = Matrix4::Identity();
    std::string m_creationFunction;
    std::string m_updateFunction;
};
