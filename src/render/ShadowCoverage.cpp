/*
 * Keeps a layer of coloured triangles over the level's shadow-receiving surfaces and multiplies it
 * onto the picture. InitialUpdate gathers world-space vertices, indices and one part per model;
 * BuildShadows, AdjustColors, Blur and LoadColors then change the vertex colours, which text
 * commands can ask for. The colours in memory are the master copy: a change drops the device
 * buffers, and the next Render that draws builds them again. The geometry is fixed when gathered,
 * so a saved colour file loads only into a coverage with the same vertex count.
 */
#include "render/ShadowCoverage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/PackStream.h"
#include "core/PathResolver.h"
#include "core/SettingParsers.h"
#include "render/DeviceMatrix.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"

namespace {

namespace g = platform::gfx;
using RS = g::RenderState;
using TS = g::TextureStageState;

constexpr float kSunReach = 5000.0f;
constexpr float kRayLift = 10.0f;
constexpr float kVertexLift = 1.0f;
constexpr int32_t kMaxWords = 5;
constexpr const char* kResourceName = "qimShadowCoverage";

CConsoleLines* ConsoleOf(qimScene* scene) { return scene ? scene->GetConsole() : GetLogConsole(); }

// Applies f to each of the four bytes of an ARGB colour.
template <class F>
uint32_t MapBytes(uint32_t color, F f)
{
    // f gets each channel, alpha included, as 0 to 255. Its result is masked to the low byte, not
    // clamped, so an f that can leave that range has to clamp for itself.
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= static_cast<uint32_t>(f(static_cast<int32_t>((color >> shift) & 0xFF)) & 0xFF) << shift;
    return out;
}

// Stores the lowest byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
// GetLe32 is the inverse.
void PutLe32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

std::string MaterialName(const PMMaterial& material)
{
    // The length is bounded by the array, so a name that fills it without a terminating zero is
    // still read correctly.
    return std::string(material.name, strnlen(material.name, sizeof material.name));
}

} // namespace

CShadowCoverage::CShadowCoverage() = default;

CShadowCoverage::~CShadowCoverage()
{
    ReleaseDeviceObjects();
}

CShadowCoverage* CShadowCoverage::Insert(qimScene* scene)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level)
        return nullptr;
    auto* coverage = new CShadowCoverage();
    // Gathers the geometry before the insertion, so the object list it walks does not yet hold the
    // coverage itself.
    coverage->InitialUpdate(scene, level);
    if (!scene->InsertObject(coverage, level, true)) {
        // Until the insertion succeeds the object belongs to this function, so a refusal has to
        // delete it here.
        delete coverage;
        return nullptr;
    }
    level->FlushPendingObjects(scene);
    return coverage;
}

bool CShadowCoverage::ReleaseDeviceObjects()
{
    // The scene's named entries are removed by pointer, so this has to happen while the references
    // are still held. Without a scene there is nothing to take them out of, and the references are
    // simply dropped.
    if (qimScene* scene = GetScene()) {
        if (m_vertexBuffer)
            scene->RemoveNamedObject(m_vertexBuffer.Get());
        if (m_indexBuffer)
            scene->RemoveNamedObject(m_indexBuffer.Get());
    }
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
    return true;
}

bool CShadowCoverage::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    // Creates nothing yet: with the old buffers gone, the next Render finds none and builds them
    // from the arrays in memory.
    return ReleaseDeviceObjects();
}

bool CShadowCoverage::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    ReleaseDeviceObjects();
    // Clearing first lets the update run again without doubling the geometry. It also discards
    // computed colours, as the gathered vertices start out white.
    m_parts.clear();
    m_vertices.clear();
    m_indices.clear();
    if (level) {
        for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
            CModelObject* model = level->GetObject(i) ? level->GetObject(i)->AsModelObject() : nullptr;
            if (model && model->GetTemplate())
                AddObject(scene, model);
        }
    }
    LogMessage(ConsoleOf(scene), "CShadowCoverage: %d vertices %d triangles total in coverage",
               static_cast<int32_t>(m_vertices.size()), static_cast<int32_t>(m_indices.size() / 3));
    return true;
}

void CShadowCoverage::AddObject(qimScene* scene, CModelObject* object)
{
    CPMTemplate* pm = object ? object->GetTemplate() : nullptr;
    if (!scene || !pm)
        return;
    const int32_t materialCount = pm->GetMaterialCount();
    // The material lookup is done once per material rather than per triangle. A material the scene
    // does not know counts as not receiving shadows.
    std::vector<bool> receives(static_cast<size_t>(materialCount), false);
    for (int32_t m = 0; m < materialCount; ++m) {
        const MaterialDesc* desc = scene->FindMaterial(LowerAscii(MaterialName(pm->GetMaterials()[m])));
        receives[static_cast<size_t>(m)] = desc && desc->receiveshadow;
    }

    CoveragePart part;
    part.object = ObjectToHandle(object);
    part.startIndex = static_cast<int32_t>(m_indices.size());
    part.firstVertex = static_cast<int32_t>(m_vertices.size());
    const int32_t vertexCount = pm->GetVertexCount();
    // Maps a template vertex to its place in the shared array, -1 while unused. The map is new for
    // each object, so objects never share vertices and a part's vertices stay one consecutive run,
    // as the draw call's firstVertex and vertexCount require.
    std::vector<int32_t> map(static_cast<size_t>(vertexCount), -1);
    const Matrix4 world = object->GetWorldMatrix();
    const PMTriangle* triangles = pm->GetTriangles();
    for (int32_t t = 0; t < pm->GetTriangleCount(); ++t) {
        const PMTriangle& triangle = triangles[t];
        if (triangle.material >= materialCount || !receives[triangle.material])
            continue;
        // A corner beyond the template's vertices would index outside the map. Checking all three
        // before adding one means no partial triangle gets into the indices.
        if (std::max({triangle.corners[0], triangle.corners[1], triangle.corners[2]}) >= vertexCount)
            continue;
        // Corners are stored last to first, which reverses the template's winding.
        for (int k = 2; k >= 0; --k) {
            const uint16_t v = triangle.corners[k];
            int32_t& covered = map[v];
            if (covered < 0) {
                covered = static_cast<int32_t>(m_vertices.size());
                // The position is baked into world space and raised by 1, so the layer does not
                // coincide with the surface below it. Later movement of the object does not move
                // its coverage.
                Vec3 position = pm->GetVertices()[v] * world;
                position.y += kVertexLift;
                m_vertices.push_back({position, kWhite});
                ++part.vertexCount;
            }
            // The index counts from the start of the shared array, not from the part's first
            // vertex, which is why Render sets the indices with a base of 0.
            m_indices.push_back(static_cast<uint32_t>(covered));
        }
        ++part.triangleCount;
    }
    if (part.triangleCount > 0)
        m_parts.push_back(part);
}

void CShadowCoverage::BuildShadows(qimScene* scene, float fromPercent, float toPercent)
{
    const int32_t n = static_cast<int32_t>(m_vertices.size());
    if (!scene || n == 0)
        return;
    const Vec3 reach = scene->GetSkyDome()->GetSunDirection() * kSunReach;
    // Turns a percentage into a vertex index within 0 to n - 1: with 1000 vertices, 25 gives 250
    // and 100 gives 999. The negated test also sends NaN to 0.
    auto index = [n](float percent) {
        const double at = static_cast<double>(n) * percent * 0.01;
        if (!(at >= 0.0))
            return 0;
        return at >= n - 1 ? n - 1 : static_cast<int32_t>(at);
    };
    int32_t first = index(fromPercent);
    int32_t last = index(toPercent);
    if (last < first)
        std::swap(first, last);
    // Both ends are included, so equal percentages still treat one vertex. The range lets a long
    // computation be done in slices.
    for (int32_t i = first; i <= last; ++i) {
        CoverageVertex& vertex = m_vertices[static_cast<size_t>(i)];
        // Starting 10 above the vertex keeps the ray from hitting the very surface the vertex lies
        // on.
        const Vec3 origin(vertex.position.x, vertex.position.y + kRayLift, vertex.position.z);
        PickResult hit;
        // A ray that reaches its end unhindered means a sunlit vertex, whose colour stays as it
        // was.
        if (!scene->IntersectRay(hit, origin, origin + reach))
            continue;
        const float d = (hit.point - origin).Length();
        // 127 at the vertex, 255 at the sun's reach.
        const int32_t amount = std::clamp(127 - static_cast<int32_t>(d * 0.0002f * -128.0f), 0, 255);
        // Averages with the present colour instead of replacing it, so repeated runs darken
        // further. A hit at distance 3000 gives the amount 127 + 76 = 203; white goes to (255 +
        // 203) / 2 = 229, and a second run to 216.
        vertex.color = MapBytes(vertex.color, [amount](int32_t c) { return (c + amount) / 2; });
    }
    ReleaseDeviceObjects();
}

void CShadowCoverage::ClearColors()
{
    for (CoverageVertex& vertex : m_vertices)
        vertex.color = kWhite;
    ReleaseDeviceObjects();
}

void CShadowCoverage::AdjustColors(float f, int32_t n)
{
    // f is a gain in 255ths and n an offset added before it. With f = 127.5 the gain is 1.5, so
    // for n = 20 a channel of 100 becomes 180, while 200 would give 330 and stops at 255.
    const float gain = 1.0f + f / 255.0f;
    for (CoverageVertex& vertex : m_vertices) {
        vertex.color = MapBytes(vertex.color, [gain, n](int32_t c) {
            // The sum is made in 64 bits because n may be any 32-bit value, and adding the channel
            // could overflow.
            const float scaled = static_cast<float>(static_cast<int64_t>(c) + n) * gain;
            return scaled <= 0.0f ? 0 : (scaled >= 255.0f ? 255 : static_cast<int32_t>(scaled));
        });
    }
    ReleaseDeviceObjects();
}

void CShadowCoverage::Blur(float radius)
{
    // Also turns away NaN, and keeps zero from reaching the division by radius below.
    if (!(radius > 0.0f))
        return;
    const size_t n = m_vertices.size();
    // Compares every vertex with every other, so the time grows with the square of the count.
    // Colours change in place: later vertices mix with neighbours already blurred, and the result
    // depends on vertex order.
    for (size_t i = 0; i < n; ++i) {
        CoverageVertex& a = m_vertices[i];
        for (size_t j = 0; j < n; ++j) {
            if (j == i)
                continue;
            const CoverageVertex& b = m_vertices[j];
            const Vec3 delta = b.position - a.position;
            // A cheap box test that spares most distant pairs the square root in Length.
            if (std::fabs(delta.x) > radius || std::fabs(delta.y) > radius || std::fabs(delta.z) > radius)
                continue;
            const float distance = delta.Length();
            if (!(distance < radius))
                continue;
            // The neighbour's pull falls from half at distance 0 to nothing at the radius. At half
            // the radius keep and mix are both 128: channels 255 and 127 average to 191, and the
            // result is (128 * 255 + 128 * 191) / 256 = 223.
            const float t = 256.0f * distance / radius;
            const int32_t keep = static_cast<int32_t>(t);
            const int32_t mix = static_cast<int32_t>(256.0f - t);
            uint32_t blended = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int32_t ci = static_cast<int32_t>((a.color >> shift) & 0xFF);
                const int32_t cj = static_cast<int32_t>((b.color >> shift) & 0xFF);
                const int32_t c = (keep * ci + mix * ((ci + cj) / 2)) / 256;
                blended |= static_cast<uint32_t>(std::clamp(c, 0, 255)) << shift;
            }
            a.color = blended;
        }
    }
    ReleaseDeviceObjects();
}

bool CShadowCoverage::SaveColors(const std::string& path) const
{
    if (!IsSafeRelativePath(path)) {
        LogMessage(GetLogConsole(), "CShadowCoverage: refused to save colours to \"%s\": not a relative path",
                   path.c_str());
        return false;
    }
    FILE* file = OpenResolvedFile(path, "wb");
    if (!file)
        return false;
    // The layout is a 32-bit vertex count followed by one 32-bit colour per vertex, in array
    // order. LoadColors relies on exactly this.
    std::vector<uint8_t> bytes(4 + m_vertices.size() * 4);
    PutLe32(bytes.data(), static_cast<uint32_t>(m_vertices.size()));
    for (size_t i = 0; i < m_vertices.size(); ++i)
        PutLe32(bytes.data() + 4 + i * 4, m_vertices[i].color);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the expression so the file is closed even after a short write. Its own
    // result counts too, since buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}

bool CShadowCoverage::LoadColors(const std::string& path)
{
    PackStream* stream = PackStreamOpen(path.c_str(), "rb");
    if (!stream)
        return false;
    const int32_t expected = static_cast<int32_t>(m_vertices.size());
    // One byte past the expected length shows a file that is too long.
    std::vector<uint8_t> bytes(4 + m_vertices.size() * 4 + 1);
    const size_t got = PackStreamRead(bytes.data(), 1, bytes.size(), stream);
    PackStreamClose(stream);
    if (got < 4) {
        LogMessage(GetLogConsole(), "CShadowCoverage: colour file \"%s\" is too short (%zu bytes)", path.c_str(), got);
        return false;
    }
    // The count and length checks come before any colour is touched, so a rejected file leaves the
    // present colours in place.
    const int32_t count = static_cast<int32_t>(GetLe32(bytes.data()));
    if (count != expected) {
        LogMessage(GetLogConsole(), "CShadowCoverage: loading vertices colors failed - %d vertices (should be %d)", count,
                   expected);
        return false;
    }
    // The buffer is one byte larger than a correct file. For 3 vertices it holds 17 bytes, and
    // only a read of exactly 16 is accepted.
    if (got != bytes.size() - 1) {
        LogMessage(GetLogConsole(), "CShadowCoverage: colour file \"%s\" has %zu bytes for %d colours; not loaded",
                   path.c_str(), got, count);
        return false;
    }
    for (size_t i = 0; i < m_vertices.size(); ++i)
        m_vertices[i].color = GetLe32(bytes.data() + 4 + i * 4);
    ReleaseDeviceObjects();
    return true;
}

void CShadowCoverage::OnCommand(qimScene* scene, int32_t code, void* data)
{
    if (code != kMsgTextCommand || !data)
        return;
    const char* text = static_cast<const char*>(data);
    std::vector<std::string> words;
    // Splits at blanks and line ends into at most kMaxWords words; text after the fifth is
    // ignored.
    for (const char* p = text; *p && static_cast<int32_t>(words.size()) < kMaxWords;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            ++p;
        // Only trailing blanks were left, so there is no further word.
        if (p == start)
            break;
        if (p - start > kMaxWordLength) {
            LogMessage(ConsoleOf(scene), "CShadowCoverage: command word of %d characters ignored",
                       static_cast<int32_t>(p - start));
            // One overlong word drops the whole command, so it never runs with its arguments
            // shifted.
            return;
        }
        words.emplace_back(start, p);
    }
    if (words.empty())
        return;
    const std::string command = LowerAscii(words[0]);
    // A missing argument reads as an empty string, so the branches below need no check of the word
    // count.
    auto word = [&words](size_t i) { return i < words.size() ? words[i] : std::string(); };
    if (command == "buildshadows") {
        BuildShadows(scene, ParseFloat(word(1), 0.0f), ParseFloat(word(2), 0.0f));
    } else if (command == "clear") {
        ClearColors();
    } else if (command == "bc") {
        AdjustColors(ParseFloat(word(1), 0.0f), ParseInt(word(2), 0));
    } else if (command == "blur") {
        Blur(ParseFloat(word(1), 0.0f));
    } else if (command == "save") {
        SaveColors(word(1));
    } else if (command == "load") {
        LoadColors(word(1));
    } else if (command == "resetbuffers") {
        ReleaseDeviceObjects();
    }
}

bool CShadowCoverage::CreateBuffers(gfx::Device* device, qimScene* scene)
{
    ReleaseDeviceObjects();
    // Past 65,536 vertices the indices need 32 bits.
    const bool wide = m_vertices.size() > 0x10000;
    const uint32_t indexSize = wide ? 4 : 2;
    const g::Pool pool = scene->GetOptimizeFor() == 1 ? g::Pool::Managed : g::Pool::Default;
    const uint32_t indexBytes = static_cast<uint32_t>(m_indices.size()) * indexSize;
    const uint32_t vertexBytes = static_cast<uint32_t>(m_vertices.size() * sizeof(CoverageVertex));
    g::Ref<g::IndexBuffer> indices;
    g::Ref<g::VertexBuffer> vertices;
    // The buffers are held in local references until both are filled. An early return then frees
    // them and leaves the members null, so a later Render tries again.
    if (g::Failed(device->CreateIndexBuffer(indexBytes, g::kUsageWriteOnly, wide ? g::Format::Index32 : g::Format::Index16,
                                            pool, indices)) ||
        g::Failed(device->CreateVertexBuffer(vertexBytes, g::kUsageWriteOnly, kVertexFormat, pool, vertices)))
        return false;
    void* indexData = nullptr;
    void* vertexData = nullptr;
    if (g::Failed(indices->Lock(0, indexBytes, &indexData, 0)) || !indexData)
        return false;
    if (wide) {
        std::memcpy(indexData, m_indices.data(), indexBytes);
    } else {
        auto* out = static_cast<uint16_t*>(indexData);
        // Narrowing loses nothing here: with at most 65,536 vertices the highest index is 65,535.
        for (size_t i = 0; i < m_indices.size(); ++i)
            out[i] = static_cast<uint16_t>(m_indices[i]);
    }
    indices->Unlock();
    if (g::Failed(vertices->Lock(0, vertexBytes, &vertexData, 0)) || !vertexData)
        return false;
    std::memcpy(vertexData, m_vertices.data(), vertexBytes);
    vertices->Unlock();
    m_indexBuffer = indices;
    m_vertexBuffer = vertices;
    // Both go in under the same name; ReleaseDeviceObjects tells them apart by pointer.
    scene->AddNamedObject(kResourceName, m_indexBuffer.Get());
    scene->AddNamedObject(kResourceName, m_vertexBuffer.Get());
    return true;
}

int32_t CShadowCoverage::Render(gfx::Device* device, qimScene* scene)
{
    // An empty part list also means no indices, so buffers of zero size are never asked for.
    if (!device || !scene || scene->IsReflectionPass() || m_parts.empty())
        return 0;
    if (!HasBuffers() && !CreateBuffers(device, scene))
        return 0;

    uint32_t fogColor = 0;
    device->GetRenderState(RS::FogColor, fogColor);
    // White is neutral under the multiplying blend below, so fog fades the shadows out with
    // distance instead of tinting them. The previous colour is put back at the end.
    device->SetRenderState(RS::FogColor, kWhite);
    g::Matrix projection;
    device->GetTransform(g::TransformKind::Projection, projection);
    device->SetTransform(g::TransformKind::Projection, ToDeviceMatrix(scene->GetBiasedProjection()));
    // The vertices are already in world space.
    device->SetTransform(g::TransformKind::World, ToDeviceMatrix(Matrix4::Identity()));

    device->SetRenderState(RS::AlphaBlendEnable, true);
    device->SetRenderState(RS::AlphaTestEnable, false);
    // Source times destination plus nothing: a white vertex leaves the picture unchanged and a
    // mid-grey one halves it.
    device->SetRenderState(RS::SrcBlend, g::BlendFactor::DestColor);
    device->SetRenderState(RS::DestBlend, g::BlendFactor::Zero);
    device->SetRenderState(RS::DepthWriteEnable, false);
    // In Direct3D, Current in the first stage stands for the diffuse vertex colour, so the layer
    // is drawn from its colours alone, without a texture.
    device->SetTextureStageState(0, TS::ColorOp, g::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TS::ColorArg1, g::TextureArg::Current);
    device->SetTextureStageState(0, TS::ColorArg2, g::TextureArg::Current);
    device->SetTextureStageState(0, TS::AlphaOp, g::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TS::AlphaArg1, g::TextureArg::Current);
    device->SetTextureStageState(0, TS::AlphaArg2, g::TextureArg::Current);
    device->SetTextureStageState(1, TS::ColorOp, g::TextureOp::Disable);
    device->SetTextureStageState(1, TS::AlphaOp, g::TextureOp::Disable);
    device->SetStreamSource(0, m_vertexBuffer.Get(), sizeof(CoverageVertex));
    device->SetIndices(m_indexBuffer.Get(), 0);
    device->SetVertexShader(kVertexFormat);

    for (const CoveragePart& part : m_parts) {
        // Parts hold handles, not pointers, so a part whose handle no longer yields an object is
        // skipped, as is one whose object is hidden.
        CSceneObject* object = ObjectFromHandle(part.object);
        if (!object || !object->IsVisible())
            continue;
        device->DrawIndexedPrimitive(g::PrimitiveType::TriangleList, static_cast<uint32_t>(part.firstVertex),
                                     static_cast<uint32_t>(part.vertexCount), static_cast<uint32_t>(part.startIndex),
                                     static_cast<uint32_t>(part.triangleCount));
    }

    // Puts back depth writes, blending off, the projection and the fog colour. The texture stages,
    // blend factors, alpha test and world transform stay as set here, so the next drawing code
    // must set those it depends on.
    device->SetRenderState(RS::DepthWriteEnable, true);
    device->SetRenderState(RS::AlphaBlendEnable, false);
    device->SetTransform(g::TransformKind::Projection, projection);
    device->SetRenderState(RS::FogColor, fogColor);
    return 0;
}
