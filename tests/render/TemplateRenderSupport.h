#pragma once
// Drawing templates on the recording device: the scene's device objects exist, the eye
// sits at the origin looking along +z, and templates draw through the dynamic buffers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TemplateTestSupport.h"
#include "scene/ModelObject.h"

class TemplateRenderTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        ASSERT_TRUE(scene->ActivateLevel("arena"));
        ASSERT_TRUE(scene->CreateSceneDeviceObjects());
        scene->SetFOVAndClipPlanes(60.0f, 1.0f, 1000.0f);
        scene->SetMatrix(1, Matrix4::Identity());
        log().Clear();
    }

    // Writes and loads the mesh, drawn through the dynamic buffers.
    CPMTemplate* LoadDynamic(const std::string& name, const PmMesh& mesh)
    {
        WritePm(name, mesh);
        CPMTemplate* loaded = Load(name);
        EXPECT_TRUE(loaded);
        if (!loaded)
            return nullptr;
        loaded->UseStaticBuffers(false);
        loaded->CreateDeviceObjects(device.Get(), scene.get());
        return loaded;
    }

    // An object of the template at a position, with its device objects.
    std::unique_ptr<CModelObject> Place(CPMTemplate* pmTemplate, const Vec3& at)
    {
        auto object = std::make_unique<CModelObject>();
        object->SetTemplate(pmTemplate);
        object->SetPositionRotation(at, Vec3(1.0f, 1.0f, 1.0f), Quaternion());
        object->CreateDeviceObjects(device.Get(), scene.get());
        return object;
    }

    // The triangle draws since the log was last cleared. An indexed draw from memory (a
    // level-of-detail list) is given corner by corner, as the non-indexed ones are.
    std::vector<gfx::DrawRecord> Draws()
    {
        std::vector<gfx::DrawRecord> draws;
        for (const gfx::DrawRecord& draw : log().Draws()) {
            if (draw.call == "DrawPrimitive") {
                draws.push_back(draw);
            } else if (draw.call == "DrawIndexedPrimitiveUP") {
                gfx::DrawRecord corners = draw;
                corners.vertices.clear();
                for (uint32_t index : draw.indices) {
                    const size_t at = static_cast<size_t>(index - draw.firstVertex) * draw.stride;
                    EXPECT_LE(at + draw.stride, draw.vertices.size());
                    if (at + draw.stride > draw.vertices.size())
                        break;
                    const auto from = draw.vertices.begin() + static_cast<std::ptrdiff_t>(at);
                    corners.vertices.insert(corners.vertices.end(), from, from + draw.stride);
                }
                corners.vertexCount = static_cast<uint32_t>(draw.indices.size());
                corners.firstVertex = 0;
                corners.indices.clear();
                draws.push_back(corners);
            }
        }
        return draws;
    }

    gfx::Light Light0()
    {
        gfx::Light light;
        device->GetLight(0, light);
        return light;
    }
};
