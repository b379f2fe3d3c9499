#include "render/TangentBasis.h"

#include <cstring>
#include <string>
#include <vector>

#include "render/RenderTestSupport.h"

namespace {

using TangentBasisTest = RecordingDeviceTest;

VertexBump Bump(Vec3 position, Vec3 normal, float u, float v)
{
    VertexBump b;
    b.position = position;
    b.normal = normal;
    b.diffuse = 0xFFFFFFFFu;
    b.u0 = b.u = u;
    b.v0 = b.v = v;
    b.s = b.t = b.sxt = Vec3(9, 9, 9); // overwritten
    return b;
}

void ExpectVec(const Vec3& actual, const Vec3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-6f);
    EXPECT_NEAR(actual.y, expected.y, 1e-6f);
    EXPECT_NEAR(actual.z, expected.z, 1e-6f);
}

// A unit quad in the xy plane (u along x, v along y) behind one untouched vertex, and a
// fifth vertex used only by a triangle whose texture coordinates lie on a line.
class QuadBuffers {
public:
    QuadBuffers(gfx::Device* device, gfx::Format format)
    {
        vertices = {
            Bump({7, 7, 7}, {0, 0, 1}, 0.5f, 0.5f), // before the locked range
            Bump({0, 0, 0}, {0, 0, -2}, 0, 0),
            Bump({1, 0, 0}, {0, 0, -2}, 1, 0),
            Bump({0, 1, 0}, {0, 0, 5}, 0, 1),
            Bump({1, 1, 0}, {0, 0, 5}, 1, 1),
            Bump({0.5f, -1, 0}, {0, 3, 0}, 0.5f, 0),
        };
        const std::vector<uint32_t> indices = {0, 1, 2, 1, 3, 2, 0, 1, 4};
        const uint32_t bytes = static_cast<uint32_t>(vertices.size() * sizeof(VertexBump));
        EXPECT_EQ(device->CreateVertexBuffer(bytes, 0, 0, gfx::Pool::Managed, vb), gfx::kOk);
        void* data = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &data, 0), gfx::kOk);
        std::memcpy(data, vertices.data(), bytes);
        vb->Unlock();
        const uint32_t width = format == gfx::Format::Index16 ? 2 : 4;
        EXPECT_EQ(device->CreateIndexBuffer(static_cast<uint32_t>(indices.size()) * width, 0, format,
                      gfx::Pool::Managed, ib),
            gfx::kOk);
        EXPECT_EQ(ib->Lock(0, 0, &data, 0), gfx::kOk);
        for (size_t i = 0; i < indices.size(); ++i) {
            if (width == 2) {
                const uint16_t value = static_cast<uint16_t>(indices[i]);
                std::memcpy(static_cast<uint8_t*>(data) + i * 2, &value, 2);
            } else {
                std::memcpy(static_cast<uint8_t*>(data) + i * 4, &indices[i], 4);
            }
        }
        ib->Unlock();
    }

    std::vector<VertexBump> Read()
    {
        std::vector<VertexBump> out(vertices.size());
        void* data = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &data, 0), gfx::kOk);
        std::memcpy(out.data(), data, out.size() * sizeof(VertexBump));
        vb->Unlock();
        return out;
    }

    std::vector<VertexBump> vertices;
    gfx::Ref<gfx::VertexBuffer> vb;
    gfx::Ref<gfx::IndexBuffer> ib;
};

TEST_F(TangentBasisTest, AUnitQuadGetsItsTextureAxesWithTNegatedAndSxTOnTheNormalsSide)
{
    for (gfx::Format format : {gfx::Format::Index16, gfx::Format::Index32}) {
        SCOPED_TRACE(format == gfx::Format::Index16 ? "16-bit indices" : "32-bit indices");
        QuadBuffers quad(device.Get(), format);
        ASSERT_EQ(ComputeTangentBasis(quad.vb.Get(), quad.ib.Get(), sizeof(VertexBump), 5 * sizeof(VertexBump)),
            gfx::kOk);
        const std::vector<VertexBump> v = quad.Read();
        // The vertex before the range is untouched.
        EXPECT_EQ(std::memcmp(&v[0], &quad.vertices[0], sizeof(VertexBump)), 0);
        for (int i = 1; i <= 4; ++i) {
            SCOPED_TRACE("vertex " + std::to_string(i));
            ExpectVec(v[i].s, {1, 0, 0});
            ExpectVec(v[i].t, {0, -1, 0});
            // S x T of the unnegated T, turned to the normal's side; the normal made unit.
            const float side = i <= 2 ? -1.0f : 1.0f;
            ExpectVec(v[i].sxt, {0, 0, side});
            ExpectVec(v[i].normal, {0, 0, side});
            // The fields the basis does not own keep their values.
            EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
            EXPECT_EQ(v[i].u0, quad.vertices[i].u0);
            EXPECT_EQ(v[i].u, quad.vertices[i].u);
            ExpectVec(v[i].position, quad.vertices[i].position);
        }
        // The triangle with texture coordinates on a line adds nothing: its own vertex keeps
        // a zero basis (and the quad's corners above are unchanged by it).
        ExpectVec(v[5].s, {0, 0, 0});
        ExpectVec(v[5].t, {0, 0, 0});
        ExpectVec(v[5].sxt, {0, 0, 0});
        ExpectVec(v[5].normal, {0, 1, 0});
    }
}

TEST_F(TangentBasisTest, AZeroNormalStaysZero)
{
    QuadBuffers quad(device.Get(), gfx::Format::Index16);
    VertexBump zero = quad.vertices[1];
    zero.normal = Vec3();
    void* data = nullptr;
    ASSERT_EQ(quad.vb->Lock(sizeof(VertexBump), sizeof(VertexBump), &data, 0), gfx::kOk);
    std::memcpy(data, &zero, sizeof zero);
    quad.vb->Unlock();
    ASSERT_EQ(ComputeTangentBasis(quad.vb.Get(), quad.ib.Get(), sizeof(VertexBump), 5 * sizeof(VertexBump)),
        gfx::kOk);
    const VertexBump v = quad.Read()[1];
    ExpectVec(v.normal, {0, 0, 0});
    ExpectVec(v.sxt, {0, 0, 1}); // nothing to turn it by
}

// An index buffer of any format, counting its locks.
class OddIndexBuffer final : public gfx::IndexBuffer {
public:
    explicit OddIndexBuffer(gfx::Format format) { m_desc.format = format, m_desc.size = 12; }
    gfx::Pool GetPool() const override { return gfx::Pool::Managed; }
    gfx::IndexBufferDesc GetDesc() const override { return m_desc; }
    gfx::Result Lock(uint32_t, uint32_t, void** data, uint32_t) override
    {
        ++locks;
        *data = m_bytes;
        return gfx::kOk;
    }
    gfx::Result Unlock() override { return gfx::kOk; }
    int locks = 0;

private:
    gfx::IndexBufferDesc m_desc;
    uint8_t m_bytes[12] = {};
};

TEST_F(TangentBasisTest, OtherIndexFormatsAndFailingLocksLeaveTheBuffersAlone)
{
    QuadBuffers quad(device.Get(), gfx::Format::Index16);
    const std::vector<VertexBump> before = quad.Read();
    for (gfx::Format format : {gfx::Format::Unknown, gfx::Format::A8R8G8B8, gfx::Format::VertexData}) {
        gfx::Ref<OddIndexBuffer> odd = gfx::Ref<OddIndexBuffer>::Adopt(new OddIndexBuffer(format));
        log().Clear();
        EXPECT_EQ(ComputeTangentBasis(quad.vb.Get(), odd.Get(), 0, 6 * sizeof(VertexBump)), gfx::kErrFail);
        EXPECT_EQ(odd->locks, 0);
        EXPECT_EQ(log().CountCalls("Lock"), 0u);
    }
    // A failing lock is answered with its result; the other buffer is unlocked again.
    log().FailCall("Lock", 2, gfx::kErrInvalidCall);
    EXPECT_EQ(ComputeTangentBasis(quad.vb.Get(), quad.ib.Get(), 0, 6 * sizeof(VertexBump)), gfx::kErrInvalidCall);
    EXPECT_EQ(log().CountCalls("Unlock"), 1u);
    const std::vector<VertexBump> after = quad.Read();
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(VertexBump)), 0);
}

} // namespace
