/*
 * Evaluates a periodic wave spectrum and turns it into a surface mesh plus per-cell tables of
 * heights, vertex indices and foam timers. Init checks its numbers, allocates the spectrum and
 * tables and builds a first mesh; afterwards Update advances waves, fold timers and ripples, while
 * BuildSurface lays the mesh around the camera from the spectrum's latest state. Height and index
 * queries read the cell tables, so they answer for the last mesh built, not the last spectrum
 * evaluated. m_building protects spectrum, tables and mesh while script hooks run inside a build.
 * The savebump command uses a spectrum of its own and leaves the ocean alone.
 */
#include "env/Water.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/Log.h"
#include "core/PathResolver.h"
#include "env/WaterBump.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "script/ScriptHost.h"
#include "script/ScriptInterface.h"

namespace {

CConsoleLines* WaterConsole(qimScene* scene)
{
    return scene ? static_cast<CConsoleLines*>(scene->GetConsole()) : GetLogConsole();
}

// The whole word must be one finite number: "0.5" passes, while "0.5x", "+1", "inf" and an empty
// word fail. On failure `out` keeps its value.
bool ParseWord(const std::string& word, float& out)
{
    float value = 0.0f;
    const char* end = word.data() + word.size();
    const auto [last, error] = std::from_chars(word.data(), end, value);
    if (error != std::errc() || last != end || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

} // namespace

qimWater::qimWater(int32_t /*first*/, int32_t /*second*/) {}

qimWater::~qimWater()
{
    // ReleaseDeviceObjects leaves m_renderState alone, so that is freed separately after it.
    ReleaseDeviceObjects();
    DeleteRenderState(m_renderState);
}

void qimWater::ReleaseSurfaceBuffers()
{
    m_surfaceVB = {};
    m_surfaceIB = {};
    m_foamIB = {};
}

// Drops the device buffers as well, so that none filled for the old grid outlives it.
void qimWater::FreeOcean()
{
    ReleaseSurfaceBuffers();
    m_cells = {};
    m_mesh = {};
    m_spectrum.reset();
    m_rippleGrid.reset();
}

bool qimWater::Init(float lambda, int32_t log2Size, float amplitude, float windX, float windZ, float lengthX,
                    float lengthZ, float heightRange, float worldScale, bool indexTable, bool ripples)
{
    // A foam hook can call back into here from BuildSurfaceMesh; going on would free the spectrum
    // and tables that the build is still using.
    if (m_building) {
        LogMessage(GetLogConsole(), "%s", "Water: init refused while the surface is being built");
        return false;
    }
    if (log2Size < kMinLog2Size || log2Size > kMaxLog2Size) {
        LogMessage(GetLogConsole(), "Water: grid exponent %d refused (allowed %d to %d)", static_cast<int>(log2Size),
                   static_cast<int>(kMinLog2Size), static_cast<int>(kMaxLog2Size));
        return false;
    }
    // Zero, negatives and NaN fail the first test, infinity the second.
    if (!(worldScale > 0.0f) || !std::isfinite(worldScale)) {
        LogMessage(GetLogConsole(), "Water: world scale %g refused (must be above 0)", static_cast<double>(worldScale));
        return false;
    }
    if (!std::isfinite(lambda) || !std::isfinite(amplitude) || !std::isfinite(windX) || !std::isfinite(windZ) ||
        !std::isfinite(heightRange) || !(lengthX > 0.0f) || !(lengthZ > 0.0f) || !std::isfinite(lengthX) ||
        !std::isfinite(lengthZ)) {
        LogMessage(GetLogConsole(), "%s", "Water: init refused, a value is not a usable number");
        return false;
    }

    // Nothing is freed until every argument has passed, which is how a refused Init keeps the
    // current ocean.
    FreeOcean();
    const auto log2 = static_cast<uint32_t>(log2Size);
    m_spectrum = std::make_unique<CChoppyOceanSpectrum>(lambda, log2, log2, amplitude, OceanVec2{windX, windZ},
                                                        lengthX, lengthZ);
    const int32_t n = static_cast<int32_t>(m_spectrum->GetN());
    const int32_t m = static_cast<int32_t>(m_spectrum->GetM());
    const std::size_t count = static_cast<std::size_t>(n) * m;
    m_cells.heights.assign(count, 0.0f);
    // Without the table vertexIndex stays empty, and GetVertexIndexAt takes that as its cue to
    // answer (0, 0).
    if (indexTable)
        m_cells.vertexIndex.assign(count, WaterCellIndex{});
    m_cells.foam.assign(count, 0.0f);
    m_cells.foamTimer.assign(count, 0.0f);
    // Made before the first mesh build, which is handed a pointer to this grid.
    if (ripples) {
        m_rippleGrid = std::make_unique<CRippleGrid>(n, 0.01f);
        m_rippleGrid->InitShape(7);
        m_rippleGrid->Step();
    }
    // The spectrum has to be evaluated and the scale set before the build, which reads both. This
    // is the one build that asks for allocation. It has no scene, hence no foam numbers or hook,
    // and its heights are scaled by (10 - 0) * 0.01 = 0.1.
    m_spectrum->Evaluate(0.0f);
    m_worldScale = worldScale;
    BuildSurfaceMeshAt(Vec3{}, 0.0f, 10.0f, nullptr, true);
    if (!BuildGridIndices(n, m, m_mesh))
        LogMessage(GetLogConsole(), "%s", "Water: the surface strips could not be built");
    m_heightRange = heightRange;
    return true;
}

float qimWater::GetCellSize() const
{
    return m_spectrum ? WaterCellSize(m_worldScale, static_cast<int32_t>(m_spectrum->GetN())) : 0.0f;
}

// Without a scene the grid is laid around the origin and the foam settings keep their defaults.
bool qimWater::BuildSurface(qimScene* scene, float bottom, float top)
{
    const Vec3 camera = scene ? scene->GetCameraPosition() : Vec3{};
    return BuildSurfaceMeshAt(camera, bottom, top, scene, false);
}

bool qimWater::BuildSurfaceMeshAt(const Vec3& camera, float bottom, float top, qimScene* scene, bool allocate)
{
    if (!m_spectrum || m_building)
        return false;
    // The field and ripple pointers are borrowed from this object, so the spectrum and ripple grid
    // must stay in place until BuildSurfaceMesh returns. The ripple pointer is null when Init was
    // told to leave ripples out.
    WaterSurfaceBuild build;
    build.field.heights = m_spectrum->GetHeights();
    build.field.dx = m_spectrum->GetDx();
    build.field.dz = m_spectrum->GetDz();
    build.field.n = static_cast<int32_t>(m_spectrum->GetN());
    build.field.m = static_cast<int32_t>(m_spectrum->GetM());
    build.camera = camera;
    build.bottom = bottom;
    build.top = top;
    build.worldScale = m_worldScale;
    build.ripples = m_rippleGrid.get();
    build.allocate = allocate;
    if (scene) {
        CScriptHost* host = scene->GetScriptHost();
        build.foam.normalY = host->GetLuaNumber("FOAM_NORMALY");
        build.foam.whip = host->GetLuaNumber("FOAM_WHIP");
        build.foam.fadeOut = host->GetLuaNumber("FOAM_FADEOUT");
        build.foam.frameTime = scene->GetFrameTime();
        // The hook is offered only when there is a script state to run it. It answers false, with
        // `result` untouched, when the call fails or returns nothing.
        if (host->GetState()) {
            build.spawnBubbles = [scene](const Vec3& p, float timer, double& result) {
                std::vector<HookResult> results;
                if (!CallScriptHook(scene, "SpawnFoamBubbles", {p.x, p.y, p.z, timer}, 1, &results) ||
                    results.empty())
                    return false;
                result = results.front().number;
                return true;
            };
        }
    }
    // The foam hook runs scripts: a script reaching the water again (an init, another
    // build) is refused until this build is done.
    m_building = true;
    const bool built = BuildSurfaceMesh(build, m_cells, m_mesh);
    m_building = false;
    return built;
}

// Takes the stored height of one cell without blending in its neighbours, so the answer steps at
// cell borders; point.y plays no part. Stored heights are relative to the surface base: an own
// level of 50 and a stored 1.5 give 51.5.
float qimWater::GetHeightAt(const Vec3& point) const
{
    if (!m_spectrum || m_cells.heights.empty())
        return 0.0f;
    const int32_t n = static_cast<int32_t>(m_spectrum->GetN());
    const int32_t m = static_cast<int32_t>(m_spectrum->GetM());
    return GetSurfaceBase() + m_cells.heights[WaterCellAt(point.x, point.z, GetCellSize(), n, m)];
}

void qimWater::GetVertexIndexAt(float x, float z, int32_t& column, int32_t& row) const
{
    column = 0;
    row = 0;
    if (!m_spectrum || m_cells.vertexIndex.empty())
        return;
    const int32_t n = static_cast<int32_t>(m_spectrum->GetN());
    const int32_t m = static_cast<int32_t>(m_spectrum->GetM());
    const WaterCellIndex& entry = m_cells.vertexIndex[WaterCellAt(x, z, GetCellSize(), n, m)];
    column = entry.column;
    row = entry.row;
}

// A fold is where a displaced grid point has passed its next neighbour by more than `bubbles`
// cells. With cell 2, bubbles 0.5 and j = 3, displacements 3 and -1 give x0 = 9 and x1 = 7; 1 + 7
// < 9, so the timer becomes the overlap, 2.
void qimWater::DetectFolds(float dt, float bubbles)
{
    if (!m_spectrum || m_cells.foamTimer.empty())
        return;
    const int32_t n = static_cast<int32_t>(m_spectrum->GetN());
    const int32_t m = static_cast<int32_t>(m_spectrum->GetM());
    const float cell = GetCellSize();
    const std::complex<float>* dx = m_spectrum->GetDx();
    const std::complex<float>* dz = m_spectrum->GetDz();
    // The last row and column are left out because the test reads the neighbours at c + 1 and c +
    // n.
    for (int32_t i = 0; i + 1 < m; ++i) {
        for (int32_t j = 0; j + 1 < n; ++j) {
            const int32_t c = i * n + j;
            float& timer = m_cells.foamTimer[c];
            // Only timers at or below zero run down here, and a cell is tested again once its
            // timer is under -0.2. That keeps a cell from being retriggered at once. Positive
            // timers are left as they are.
            if (timer <= 0.0f)
                timer -= dt;
            if (timer < -0.2f) {
                const float x0 = dx[c].real() + static_cast<float>(j) * cell;
                const float x1 = dx[c + 1].real() + static_cast<float>(j + 1) * cell;
                const float z0 = dz[c].real() + static_cast<float>(i) * cell;
                const float z1 = dz[c + n].real() + static_cast<float>(i + 1) * cell;
                if (bubbles * cell + x1 < x0)
                    timer = std::fabs(x0 - x1);
                // When both axes fold, the z overlap replaces the x overlap.
                if (z0 > bubbles * cell + z1)
                    timer = std::fabs(z0 - z1);
            }
        }
    }
}

bool qimWater::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    return true;
}

bool qimWater::Update(qimScene* scene)
{
    if (!IsRenderable())
        return false;
    if (!m_spectrum || !scene)
        return true;
    // The evaluation comes first because DetectFolds reads the displacements it leaves in the
    // spectrum. The mesh is not rebuilt here; that is BuildSurface's work.
    m_spectrum->Evaluate(scene->GetTime());
    DetectFolds(scene->GetFrameTime(), scene->GetScriptHost()->GetLuaNumber("FOAM_BUBBLES"));
    if (m_rippleGrid)
        m_rippleGrid->Step();
    return true;
}

bool qimWater::SaveBumpFrames(const std::string& folder, float wind, float scale, float min, float timestep) const
{
    const std::string resolved = ResolvePathForWrite(folder);
    std::error_code error;
    std::filesystem::create_directories(resolved, error);
    if (error) {
        LogMessage(GetLogConsole(), "savebump: cannot create folder %s", resolved.c_str());
        return false;
    }
    // Wind blows along x only. Frame n shows the waves at n * timestep, so a timestep of 0.5 puts
    // the last frame, 30, at 15.
    CChoppyOceanSpectrum spectrum(0.0f, 7, 7, 0.0008f, OceanVec2{wind, 0.0f}, 100.0f, 100.0f);
    float t = 0.0f;
    bool allWritten = true;
    for (int32_t n = 0; n < kSaveBumpFrameCount; ++n) {
        spectrum.Evaluate(t);
        char name[64];
        std::snprintf(name, sizeof(name), "/bumpmap%02d.tga", static_cast<int>(n));
        // A frame that cannot be written is logged and the rest are still tried; the answer is
        // then false.
        if (!WriteHeightFieldTga(resolved + name, spectrum, scale, min)) {
            LogMessage(GetLogConsole(), "savebump: cannot write %s%s", resolved.c_str(), name);
            allWritten = false;
        }
        t += timestep;
    }
    return allWritten;
}

void qimWater::OnCommand(qimScene* scene, int32_t code, void* data)
{
    const CommandArgs* args = ConsoleCommand(code, data);
    if (!args)
        return;
    const std::vector<std::string>& words = args->words;
    if (words[0] == "help") {
        LogMessage(WaterConsole(scene), "%s", "savebump [wind] [scale] [min] [timestep] - saving bump map");
        return;
    }
    // All four values are required; any other word count is passed over without a message.
    if (words[0] != "savebump" || words.size() != 5)
        return;
    float values[4] = {};
    for (int k = 0; k < 4; ++k) {
        if (!ParseWord(words[k + 1], values[k])) {
            LogMessage(WaterConsole(scene), "%s", "savebump: the four values must be numbers");
            return;
        }
    }
    // The result can be dropped because SaveBumpFrames logs its own failures.
    SaveBumpFrames("bumpmap", values[0], values[1], values[2], values[3]);
}
