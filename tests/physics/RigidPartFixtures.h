#pragma once
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <initializer_list>

#include "physics/RigidPart.h"
#include "scene/LoadedLevel.h"

// A level without a scene: its physics world with the game's constraint settings.
class PhysicsWorldTest : public ::testing::Test {
protected:
    PhysicsWorldTest()
    {
        dWorldSetERP(level.GetWorld(), 0.2);
        dWorldSetCFM(level.GetWorld(), 1e-5);
    }

    static Matrix4 At(float x, float y, float z) { return Matrix4::Translation(x, y, z); }

    // n physics steps; the parts read their bodies after each, as their owners do.
    void Step(int n, std::initializer_list<CRigidPart*> parts, float dt = 0.02f, float gravity = -9.81f)
    {
        for (int i = 0; i < n; ++i) {
            level.AdvancePhysics(nullptr, dt, gravity);
            for (CRigidPart* part : parts)
                part->SyncFromBody();
        }
    }

    static float VelocityY(const CRigidPart& part) { return static_cast<float>(dBodyGetLinearVel(part.body)[1]); }

    CLoadedLevel level{nullptr, "", ""};
};
