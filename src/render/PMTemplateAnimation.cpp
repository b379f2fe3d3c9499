// Mesh templates: vertex animations by node hierarchy, posing and normals.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/AsciiCase.h"
#include "core/FileRoutines.h"
#include "core/Log.h"
#include "core/PackStream.h"
#include "render/PMTemplate.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"

namespace {

// Load warnings go to the scene's console when there is a scene and to the log console otherwise,
// so an animation can be loaded before any scene exists.
CConsoleLines* AnimationConsole()
{
    qimScene* scene = GetScene();
    return scene ? scene->GetConsole() : GetLogConsole();
}

// |frame mod count|, the remainder taking the sign of frame.
int32_t WrapFrame(int32_t frame, int32_t count)
{
    // Negative frames mirror instead of wrapping round: with a count of 5, frame -7 gives 2 and
    // frame -1 gives 1, not 4. For a positive count the result lies in 0 to count - 1; a zero
    // count would divide by zero.
    return std::abs(frame % count);
}

// A frame truncated toward zero; out of range clamps, NaN gives 0.
int32_t TruncateFrame(float frame)
{
    // NaN fails both range comparisons below, so without this test it would reach the cast, which
    // is undefined for it.
    if (std::isnan(frame))
        return 0;
    // As a float this constant rounds up to 2147483648, so the comparison must include equality.
    // The largest float below it, 2147483520, still fits the cast.
    if (frame >= 2147483647.0f)
        return INT_MAX;
    if (frame <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int32_t>(frame);
}

// Point transform with the homogeneous divide; a zero w leaves the point undivided.
Vec3 TransformPoint(const Vec3& p, const Matrix4& b)
{
    // Points are row vectors here: the matrix multiplies from the right and its translation sits
    // in row 3.
    const float (*m)[4] = b.m;
    const float x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    const float y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    const float z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
    const float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    if (w == 1.0f || w == 0.0f)
        return Vec3(x, y, z);
    const float r = 1.0f / w;
    return Vec3(x * r, y * r, z * r);
}

// The whole file, whatever layer it comes from.
std::vector<uint8_t> ReadWhole(PackStream* stream)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        // With an element size of 1 the result is a byte count, and a short read ends the loop. A
        // file of exactly 65536 bytes takes a second read that yields nothing.
        const size_t got = PackStreamRead(chunk, 1, sizeof chunk, stream);
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk)
            break;
    }
    return bytes;
}

} // namespace

// Finds an animation by its header name, then by a name asked for earlier, and reads the file only
// if both searches fail. New entries are appended, so indices handed out earlier stay valid here.
// A failure returns -1 and is not remembered, so the next call with that name tries the file
// again.
int32_t CPMTemplate::LoadAnimation(const std::string& name)
{
    for (size_t i = 0; i < m_animations.size(); ++i) {
        if (EqualNoCase(m_animations[i]->name, name))
            return static_cast<int32_t>(i);
    }
    // A file whose header names the animation otherwise is found by the name asked for.
    const std::string key = LowerAscii(name);
    if (auto requested = m_requestedAnimations.find(key); requested != m_requestedAnimations.end())
        return requested->second;
    if (m_path.empty())
        return -1;

    const std::string path = "animations\\" + FileTitle(m_path) + "\\" + name + ".alf";
    PackStream* stream = PackStreamOpen(path.c_str(), "rb");
    if (!stream) {
        LogMessage(AnimationConsole(), "Warning: unable to load .ALF '%s'\n", path.c_str());
        return -1;
    }
    const std::vector<uint8_t> bytes = ReadWhole(stream);
    PackStreamClose(stream);

    std::string error;
    std::unique_ptr<AlfAnimation> anim = ParseAlfData(bytes.data(), bytes.size(), &error);
    if (!anim) {
        LogMessage(AnimationConsole(), "Warning: .ALF '%s' refused: %s", path.c_str(), error.c_str());
        return -1;
    }
    // PoseVertices writes one output per animation vertex into arrays sized by the mesh. A larger
    // count would write past their end, a smaller one would leave vertices unposed.
    if (anim->vertices.size() != m_mesh.vertices.size()) {
        LogMessage(AnimationConsole(), "Warning: .ALF '%s' refused: %d vertices for a template of %d", path.c_str(),
                   static_cast<int>(anim->vertices.size()), GetVertexCount());
        return -1;
    }
    m_animations.push_back(std::move(anim));
    const int32_t index = static_cast<int32_t>(m_animations.size()) - 1;
    // The header name may differ from the requested one. Without this entry the next request would
    // load the file again and append a second copy.
    m_requestedAnimations[key] = index;
    return index;
}

const char* CPMTemplate::GetAnimationName(int32_t index) const
{
    if (index < 0 || index >= GetAnimationCount())
        return nullptr;
    return m_animations[static_cast<size_t>(index)]->name;
}

int32_t CPMTemplate::GetAnimationFrameCount(int32_t index) const
{
    if (index < 0 || index >= GetAnimationCount())
        return 0;
    // The first node's count stands for the whole animation, the same count PoseVertices wraps by.
    return m_animations[static_cast<size_t>(index)]->nodes[0].frameCount;
}

// Case is ignored, and the first match wins if two nodes share a name.
int32_t CPMTemplate::FindAnimationNode(int32_t index, const std::string& name) const
{
    if (index < 0 || index >= GetAnimationCount())
        return -1;
    const AlfAnimation& anim = *m_animations[static_cast<size_t>(index)];
    for (size_t n = 0; n < anim.nodes.size(); ++n) {
        if (EqualNoCase(anim.nodes[n].name, name))
            return static_cast<int32_t>(n);
    }
    return -1;
}

// On false, out is left untouched. Any frame number is accepted, since it is wrapped by this
// node's own frame count.
bool CPMTemplate::GetAnimationNodeMatrix(int32_t index, int32_t node, int32_t frame, Matrix4& out) const
{
    if (index < 0 || index >= GetAnimationCount())
        return false;
    const AlfAnimation& anim = *m_animations[static_cast<size_t>(index)];
    if (node < 0 || node >= static_cast<int32_t>(anim.nodes.size()))
        return false;
    const AlfNode& record = anim.nodes[static_cast<size_t>(node)];
    const Matrix4& s = record.frames[static_cast<size_t>(WrapFrame(frame, record.frameCount))];
    // The file's axes to the engine's.
    for (int c = 0; c < 4; ++c) {
        // Besides changing axes this swaps rows and columns: the file keeps translation in column
        // 3, out keeps it in row 3. Engine x takes the file's y column, engine y its z column and
        // engine z its negated x column.
        out.m[0][c] = s.m[c][1];
        out.m[1][c] = s.m[c][2];
        out.m[2][c] = -s.m[c][0];
        out.m[3][c] = s.m[c][3];
    }
    return true;
}

// Writes x, y and z for each animation vertex and leaves w alone, so out must have room for the
// animation's vertex count. The object is optional and matters only for its bone transforms.
void CPMTemplate::PoseVertices(int32_t animation, int32_t frame, Vec4* out, CModelObject* object) const
{
    if (!out || animation < 0 || animation >= GetAnimationCount())
        return;
    const AlfAnimation& anim = *m_animations[static_cast<size_t>(animation)];
    // Every node has at least the first node's frame count.
    const size_t k = static_cast<size_t>(WrapFrame(frame, anim.nodes[0].frameCount));

    // Without bone transforms each vertex needs just its node's frame matrix, used in the file's
    // column form. The bottom row is not read, so there is no homogeneous divide on this path.
    if (!object || object->GetBoneTransforms().empty()) {
        for (size_t v = 0; v < anim.vertices.size(); ++v) {
            const AlfVertex& p = anim.vertices[v];
            const float (*s)[4] = anim.nodes[p.node].frames[k].m;
            out[v].x = s[0][0] * p.x + s[0][1] * p.y + s[0][2] * p.z + s[0][3];
            out[v].y = s[1][0] * p.x + s[1][1] * p.y + s[1][2] * p.z + s[1][3];
            out[v].z = s[2][0] * p.x + s[2][1] * p.y + s[2][2] * p.z + s[2][3];
        }
        return;
    }

    const std::map<std::string, Matrix4>& bones = object->GetBoneTransforms();
    std::vector<Matrix4> b(anim.nodes.size());
    for (size_t n = 0; n < anim.nodes.size(); ++n) {
        // Transposed to row-vector form, which both TransformPoint and the order of the products
        // below rely on.
        b[n] = anim.nodes[n].frames[k].Transposed();
        if (auto bone = bones.find(anim.nodes[n].name); bone != bones.end())
            b[n] = bone->second * b[n];
    }
    // Pairs are looked up in the animation being posed, so their nodes index b.
    for (const auto& [first, second] : m_recalcHierarchy) {
        const int32_t i = FindAnimationNode(animation, first);
        const int32_t j = FindAnimationNode(animation, second);
        if (i < 0 || j < 0)
            continue;
        // Node i follows what was done to node j: the inverse undoes j's plain frame matrix and
        // b[j] applies its current one. If j was not altered the two cancel and i stays as it was.
        // Pairs work in sequence, so a change to j reaches i only if it was made before this pair.
        Matrix4 inverse = anim.nodes[static_cast<size_t>(j)].frames[k].Transposed();
        inverse.Invert();
        b[static_cast<size_t>(i)] = b[static_cast<size_t>(i)] * inverse * b[static_cast<size_t>(j)];
    }
    for (size_t v = 0; v < anim.vertices.size(); ++v) {
        const AlfVertex& p = anim.vertices[v];
        const Vec3 posed = TransformPoint(Vec3(p.x, p.y, p.z), b[p.node]);
        out[v].x = posed.x;
        out[v].y = posed.y;
        out[v].z = posed.z;
    }
}

// Returns true only when the vertices were posed anew. The key is the animation and the whole
// frame, so going from frame 3.2 to 3.9 does nothing, as both truncate to 3.
bool CPMTemplate::UpdatePose(CModelObject* object)
{
    if (!object || m_animations.empty())
        return false;
    const int32_t animation = object->GetAnimation();
    if (animation < 0 || animation >= GetAnimationCount())
        return false;
    const int32_t frame = TruncateFrame(object->GetFrame());
    if (animation == object->GetPosedAnimation() && frame == object->GetPosedFrame())
        return false;
    // Working vertices exist only while the object has its device objects.
    std::vector<Vec4>& work = object->GetWorkVertices();
    if (work.size() != m_mesh.vertices.size())
        return false;
    PoseVertices(animation, frame, work.data(), object);
    // Normals are made again only when the animation changes, not on each frame. The test must
    // come before SetPosed, which would make the two animations equal.
    if (animation != object->GetPosedAnimation() && object->GetGenNormals())
        RecomputeNormals(object);
    object->SetPosed(animation, frame);
    return true;
}

// Makes one normal per triangle from the posed vertices, then gives each vertex the sum over the
// triangles that use it. The sums are not normalised, so a larger triangle pulls its vertices'
// normals further its way.
void CPMTemplate::RecomputeNormals(CModelObject* object)
{
    if (!object)
        return;
    const std::vector<Vec4>& work = object->GetWorkVertices();
    std::vector<Vec3>& faces = object->GetFaceNormals();
    std::vector<Vec3>& normals = object->GetVertexNormals();
    const size_t vertexCount = m_mesh.vertices.size();
    const size_t triangleCount = m_mesh.triangles.size();
    if (vertexCount == 0 || work.size() != vertexCount || normals.size() != vertexCount ||
        faces.size() != triangleCount)
        return;

    // The list of triangles per vertex depends on the mesh and not on the pose, so it is built on
    // first use and then shared by the objects using this template.
    if (m_adjacency.size() != vertexCount) {
        m_adjacency.assign(vertexCount, {});
        for (size_t t = 0; t < triangleCount; ++t) {
            for (uint16_t corner : m_mesh.triangles[t].corners)
                m_adjacency[corner].push_back(static_cast<int32_t>(t));
        }
    }
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint16_t* c = m_mesh.triangles[t].corners;
        const Vec3 p0(work[c[0]].x, work[c[0]].y, work[c[0]].z);
        const Vec3 p1(work[c[1]].x, work[c[1]].y, work[c[1]].z);
        const Vec3 p2(work[c[2]].x, work[c[2]].y, work[c[2]].z);
        // For corners (0,0,0), (1,0,0) and (0,1,0) this gives (0,0,-1): twice the triangle's area
        // in length, facing opposite to the usual (p1 - p0) x (p2 - p0). Swapping the operands
        // would turn the normals round.
        faces[t] = Cross(p0 - p1, p2 - p0);
    }
    for (size_t v = 0; v < vertexCount; ++v) {
        Vec3 sum;
        for (int32_t t : m_adjacency[v])
            sum += faces[static_cast<size_t>(t)];
        normals[v] = sum;
    }
}
