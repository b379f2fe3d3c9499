/*
 * Builds and processes triangle list meshes made of one vertex buffer, one index buffer and an
 * attribute number per face. CreateMeshFVF checks the limits and makes the buffers; cloning and
 * CreateSphere start from it and then fill them through locks. Drawing picks faces by attribute,
 * and optimizing sorts faces by attribute so that each subset needs fewer draws. The mesh options
 * decide the index width, so code that touches raw indices must follow them. Work on the buffers
 * needs them unlocked beforehand, and an early exit releases the locks already taken on the source
 * mesh.
 */
#include "platform/gfx/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/gfx/DeviceBase.h"
#include "platform/gfx/VertexFormat.h"

namespace platform::gfx {
namespace {

// The system memory bit wins when both are set; with neither, the default pool is used.
Pool PoolOf(uint32_t options, uint32_t systemBit, uint32_t managedBit)
{
    if (options & systemBit)
        return Pool::SystemMem;
    if (options & managedBit)
        return Pool::Managed;
    return Pool::Default;
}

uint32_t UsageOf(uint32_t options, uint32_t writeOnlyBit, uint32_t dynamicBit)
{
    return ((options & writeOnlyBit) ? kUsageWriteOnly : 0u) | ((options & dynamicBit) ? kUsageDynamic : 0u);
}

// Copies the parts of a vertex both formats hold.
void ConvertVertex(const VertexLayout& from, const uint8_t* src, const VertexLayout& to, uint8_t* dst)
{
    // Parts that only the target has stay zero, so the bytes need no separate defaults.
    std::memset(dst, 0, to.size);
    // The position sits at the start of a vertex in both layouts. Going from 4 floats to 3 copies
    // 12 bytes; from 3 to 4 leaves the fourth float at zero.
    std::memcpy(dst, src, std::min(from.positionFloats, to.positionFloats) * 4);
    // A negative offset means the layout lacks that part; it is copied only when both sides have
    // it.
    auto part = [&](int32_t a, int32_t b, uint32_t bytes) {
        if (a >= 0 && b >= 0)
            std::memcpy(dst + b, src + a, bytes);
    };
    part(from.normalOffset, to.normalOffset, 12);
    part(from.pointSizeOffset, to.pointSizeOffset, 4);
    part(from.diffuseOffset, to.diffuseOffset, 4);
    part(from.specularOffset, to.specularOffset, 4);
    // Texture sets pair up by number and copy the shorter float count: 2 floats into 3 leaves the
    // third at zero.
    for (uint32_t i = 0; i < std::min(from.texSets, to.texSets); ++i)
        part(from.texOffset[i], to.texOffset[i], std::min(from.texFloats[i], to.texFloats[i]) * 4);
}

} // namespace

// Every face starts with attribute 0, so a new mesh is a single subset. The stride comes from the
// format and has to match the layout of the vertices passed in.
Mesh::Mesh(Device& device, uint32_t options, uint32_t fvf, Ref<VertexBuffer> vertices, Ref<IndexBuffer> indices,
    uint32_t faces, uint32_t vertexCount)
    : m_device(&device), m_options(options), m_fvf(fvf), m_stride(VertexFormatSize(fvf)),
      m_vertices(std::move(vertices)), m_indices(std::move(indices)), m_faces(faces), m_vertexCount(vertexCount),
      m_attributes(faces, 0)
{
}

Result Mesh::GetDevice(Ref<Device>& out)
{
    out = m_device;
    return kOk;
}

Result Mesh::GetVertexBuffer(Ref<VertexBuffer>& out)
{
    out = m_vertices;
    return kOk;
}

Result Mesh::GetIndexBuffer(Ref<IndexBuffer>& out)
{
    out = m_indices;
    return kOk;
}

// The pointer leads straight into the mesh's own array of one entry per face, so writes take
// effect at once. While it is out, OptimizeInplace refuses to run, because it swaps that array for
// another.
Result Mesh::LockAttributeBuffer(uint32_t /*flags*/, uint32_t** data)
{
    if (!data || m_attributesLocked)
        return kErrInvalidCall;
    *data = m_attributes.data();
    m_attributesLocked = true;
    return kOk;
}

Result Mesh::UnlockAttributeBuffer()
{
    if (!m_attributesLocked)
        return kErrInvalidCall;
    m_attributesLocked = false;
    return kOk;
}

// Expects the start of the locked index buffer and widens 16-bit entries. The width follows this
// mesh's own options, not those of a clone being filled.
uint32_t Mesh::IndexAt(const uint8_t* indices, uint32_t i) const
{
    if (m_options & kMesh32Bit) {
        uint32_t v;
        std::memcpy(&v, indices + static_cast<size_t>(i) * 4, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, indices + static_cast<size_t>(i) * 2, 2);
    return v;
}

// Leaves the vertex format, stream 0 and indices set on the device. An attribute that no face has
// draws nothing and still succeeds.
Result Mesh::DrawSubset(uint32_t attribute)
{
    if (Result r = m_device->SetVertexShader(m_fvf); Failed(r))
        return r;
    if (Result r = m_device->SetStreamSource(0, m_vertices.Get(), m_stride); Failed(r))
        return r;
    if (Result r = m_device->SetIndices(m_indices.Get(), 0); Failed(r))
        return r;
    // One draw per run of faces with the attribute.
    uint32_t face = 0;
    while (face < m_faces) {
        if (m_attributes[face] != attribute) {
            ++face;
            continue;
        }
        uint32_t end = face;
        while (end < m_faces && m_attributes[end] == attribute)
            ++end;
        // With attributes 0, 0, 1, 1, 1, 0 and attribute 1, the run is faces 2 to 4: start index
        // 6, 3 triangles. Attributes that are sorted need one draw.
        if (Result r = m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, m_vertexCount, face * 3, end - face);
            Failed(r))
            return r;
        face = end;
    }
    return kOk;
}

// Makes a new mesh with its own buffers, possibly in another format, index width or device. The
// output stays null unless every step succeeds.
Result Mesh::CloneMeshFVF(uint32_t options, uint32_t fvf, Device& device, Ref<Mesh>& out)
{
    out = nullptr;
    VertexLayout from = DecodeVertexFormat(m_fvf), to = DecodeVertexFormat(fvf);
    if (!to.valid)
        return kErrInvalidCall;
    Ref<Mesh> copy;
    if (Result r = CreateMeshFVF(m_faces, m_vertexCount, options, fvf, device, copy); Failed(r))
        return r;
    void *src = nullptr, *dst = nullptr;
    if (Result r = m_vertices->Lock(0, 0, &src, kLockReadOnly); Failed(r))
        return r;
    if (Result r = copy->LockVertexBuffer(0, &dst); Failed(r)) {
        m_vertices->Unlock();
        return r;
    }
    // Source and target advance by their own strides, since the two formats may differ in size.
    for (uint32_t v = 0; v < m_vertexCount; ++v)
        ConvertVertex(from, static_cast<const uint8_t*>(src) + static_cast<size_t>(v) * m_stride, to,
            static_cast<uint8_t*>(dst) + static_cast<size_t>(v) * to.size);
    m_vertices->Unlock();
    copy->UnlockVertexBuffer();
    if (Result r = m_indices->Lock(0, 0, &src, kLockReadOnly); Failed(r))
        return r;
    if (Result r = copy->LockIndexBuffer(0, &dst); Failed(r)) {
        m_indices->Unlock();
        return r;
    }
    for (uint32_t i = 0; i < m_faces * 3; ++i) {
        uint32_t index = IndexAt(static_cast<const uint8_t*>(src), i);
        if (options & kMesh32Bit)
            std::memcpy(static_cast<uint8_t*>(dst) + static_cast<size_t>(i) * 4, &index, 4);
        else {
            // Nothing is lost for indices that name a vertex: CreateMeshFVF refuses 16-bit indices
            // above 0x10000 vertices, so the highest is 0xFFFF.
            auto small = static_cast<uint16_t>(index);
            std::memcpy(static_cast<uint8_t*>(dst) + static_cast<size_t>(i) * 2, &small, 2);
        }
    }
    m_indices->Unlock();
    copy->UnlockIndexBuffer();
    // Faces keep their order, so the attributes carry over one to one.
    copy->m_attributes = m_attributes;
    out = std::move(copy);
    return kOk;
}

// Fills three entries per face, entry face * 3 + edge naming the face across that edge, where edge
// e runs from corner e to the next. Vertices at nearly the same place are treated as one first, so
// a seam with doubled vertices still connects. The vertex comparison is quadratic, which makes
// large meshes slow.
Result Mesh::GenerateAdjacency(float epsilon, std::vector<uint32_t>& adjacency)
{
    adjacency.assign(static_cast<size_t>(m_faces) * 3, kNoAdjacentFace);
    void *vertices = nullptr, *indices = nullptr;
    if (Result r = m_vertices->Lock(0, 0, &vertices, kLockReadOnly); Failed(r))
        return r;
    if (Result r = m_indices->Lock(0, 0, &indices, kLockReadOnly); Failed(r)) {
        m_vertices->Unlock();
        return r;
    }
    // Each vertex maps to the first one at the same place.
    std::vector<uint32_t> weld(m_vertexCount);
    auto position = [&](uint32_t v) {
        float p[3];
        std::memcpy(p, static_cast<const uint8_t*>(vertices) + static_cast<size_t>(v) * m_stride, 12);
        return Vector3{p[0], p[1], p[2]};
    };
    for (uint32_t v = 0; v < m_vertexCount; ++v) {
        weld[v] = v;
        Vector3 a = position(v);
        for (uint32_t u = 0; u < v; ++u) {
            Vector3 b = position(u);
            if (std::fabs(a.x - b.x) <= epsilon && std::fabs(a.y - b.y) <= epsilon && std::fabs(a.z - b.z) <= epsilon) {
                // Taking the other vertex's target lets matches chain. With epsilon 0.1 and x at
                // 0, 0.08 and 0.16, the third is too far from the first but matches the second, so
                // all three become vertex 0.
                weld[v] = weld[u];
                break;
            }
        }
    }
    std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>> edges;
    for (uint32_t f = 0; f < m_faces; ++f)
        for (uint32_t e = 0; e < 3; ++e) {
            uint32_t a = IndexAt(static_cast<const uint8_t*>(indices), f * 3 + e);
            uint32_t b = IndexAt(static_cast<const uint8_t*>(indices), f * 3 + (e + 1) % 3);
            // Skipped because the index is about to be used on the weld table.
            if (a >= m_vertexCount || b >= m_vertexCount)
                continue;
            a = weld[a];
            b = weld[b];
            // The smaller vertex goes first in the key, so both faces find the same entry
            // whichever way they run along the edge.
            edges[{std::min(a, b), std::max(a, b)}].push_back({f, e});
        }
    for (const auto& [key, uses] : edges)
        if (uses.size() == 2) {
            adjacency[uses[0].first * 3 + uses[0].second] = uses[1].first;
            adjacency[uses[1].first * 3 + uses[1].second] = uses[0].first;
        }
    m_vertices->Unlock();
    m_indices->Unlock();
    return kOk;
}

// Works on a 32-bit copy of the indices and writes it back at the end, so both index widths share
// the same steps. Sorting comes before compacting, and the index buffer stays locked throughout.
Result Mesh::OptimizeInplace(uint32_t flags)
{
    if (m_attributesLocked)
        return kErrInvalidCall;
    void *vertices = nullptr, *indices = nullptr;
    if (Result r = m_indices->Lock(0, 0, &indices, 0); Failed(r))
        return r;
    auto* ib = static_cast<uint8_t*>(indices);
    std::vector<uint32_t> list(static_cast<size_t>(m_faces) * 3);
    for (uint32_t i = 0; i < m_faces * 3; ++i)
        list[i] = IndexAt(ib, i);
    // Each of these flags leads to the same sort by attribute.
    if (flags & (kMeshOptAttrSort | kMeshOptCompact | kMeshOptVertexCache | kMeshOptStripReorder)) {
        std::vector<uint32_t> order(m_faces);
        for (uint32_t f = 0; f < m_faces; ++f)
            order[f] = f;
        // Stable, so faces with equal attributes keep their order: attributes 1, 0, 1 give the
        // order 1, 0, 2.
        std::stable_sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return m_attributes[a] < m_attributes[b]; });
        std::vector<uint32_t> sorted(list.size()), attributes(m_faces);
        for (uint32_t f = 0; f < m_faces; ++f) {
            // Indices and attributes move by the same order; otherwise faces would end up in the
            // wrong subset.
            std::copy_n(&list[order[f] * 3], 3, &sorted[f * 3]);
            attributes[f] = m_attributes[order[f]];
        }
        list.swap(sorted);
        m_attributes.swap(attributes);
    }
    Result result = kOk;
    if ((flags & kMeshOptCompact) && !(flags & kMeshOptIgnoreVerts)) {
        // Vertices keep their order; unused ones go.
        std::vector<uint32_t> remap(m_vertexCount, kNoAdjacentFace);
        uint32_t next = 0;
        for (uint32_t& index : list)
            if (index < m_vertexCount && remap[index] == kNoAdjacentFace)
                remap[index] = 0; // marked
        // Each slot is tested just before it gets its number, so the mark 0 and the new number 0
        // do not mix. If 0, 2 and 4 of five vertices are used, they become 0, 1 and 2.
        for (uint32_t v = 0; v < m_vertexCount; ++v)
            if (remap[v] == 0)
                remap[v] = next++;
        // Skipped when no vertex is unused. If the lock fails, the indices and vertex count keep
        // the old numbering, the sorted faces are still written and the error is returned.
        if (next < m_vertexCount && Succeeded(result = m_vertices->Lock(0, 0, &vertices, 0))) {
            auto* vb = static_cast<uint8_t*>(vertices);
            // Ascending order matters: a new place is never behind the old one, so a write only
            // covers a vertex that has already moved or is unused.
            for (uint32_t v = 0; v < m_vertexCount; ++v)
                if (remap[v] != kNoAdjacentFace && remap[v] != v)
                    std::memmove(vb + static_cast<size_t>(remap[v]) * m_stride, vb + static_cast<size_t>(v) * m_stride,
                        m_stride);
            m_vertices->Unlock();
            for (uint32_t& index : list)
                if (index < m_vertexCount)
                    index = remap[index];
            // Only the count shrinks; the vertex buffer keeps its size, with leftover data after
            // the used part.
            m_vertexCount = next;
        }
    }
    for (uint32_t i = 0; i < m_faces * 3; ++i) {
        if (m_options & kMesh32Bit)
            std::memcpy(ib + static_cast<size_t>(i) * 4, &list[i], 4);
        else {
            auto small = static_cast<uint16_t>(list[i]);
            std::memcpy(ib + static_cast<size_t>(i) * 2, &small, 2);
        }
    }
    m_indices->Unlock();
    return result;
}

// Creates both buffers without filling them. The output is set once both exist, so a failure
// leaves it null.
Result CreateMeshFVF(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf, Device& device,
    Ref<Mesh>& out)
{
    out = nullptr;
    uint32_t stride = VertexFormatSize(fvf);
    bool wide = (options & kMesh32Bit) != 0;
    // The limits are divisions so that the size products below cannot overflow. 12 is three 4-byte
    // indices, applied to 16-bit meshes too. Those allow 0x10000 vertices, the highest index being
    // 0xFFFF.
    if (faces == 0 || vertices == 0 || stride == 0 || (!wide && vertices > 0x10000) || faces > (kMaxBufferSize / 12) ||
        vertices > kMaxBufferSize / stride)
        return kErrInvalidCall;
    Ref<VertexBuffer> vb;
    Ref<IndexBuffer> ib;
    if (Result r = device.CreateVertexBuffer(vertices * stride, UsageOf(options, kMeshVbWriteOnly, kMeshVbDynamic), fvf,
            PoolOf(options, kMeshVbSystemMem, kMeshVbManaged), vb);
        Failed(r))
        return r;
    if (Result r = device.CreateIndexBuffer(faces * 3 * (wide ? 4 : 2), UsageOf(options, kMeshIbWriteOnly, kMeshIbDynamic),
            wide ? Format::Index32 : Format::Index16, PoolOf(options, kMeshIbSystemMem, kMeshIbManaged), ib);
        Failed(r))
        return r;
    out = Ref<Mesh>::Adopt(new Mesh(device, options, fvf, std::move(vb), std::move(ib), faces, vertices));
    return kOk;
}

// Builds the vertices from pole to pole along z, with rings of equal size between, then joins
// neighbouring rings with triangles.
Result CreateSphere(Device& device, float radius, uint32_t slices, uint32_t stacks, Ref<Mesh>& out)
{
    out = nullptr;
    // The negated comparison also refuses a radius that is not a number. The upper bounds keep the
    // counts below within 32 bits.
    if (!(radius > 0.0f) || slices < 2 || stacks < 2 || slices > 4096 || stacks > 4096)
        return kErrInvalidCall;
    // Two poles and stacks - 1 rings. With 8 slices and 4 stacks that is 26 vertices and 48 faces:
    // 8 in each cap and 16 in each of two bands.
    uint32_t vertexCount = 2 + slices * (stacks - 1);
    uint32_t faceCount = 2 * slices * (stacks - 1);
    uint32_t options = kMeshManaged | (vertexCount > 0xFFFF ? kMesh32Bit : 0u);
    Ref<Mesh> mesh;
    if (Result r = CreateMeshFVF(faceCount, vertexCount, options, kFvfXyz | kFvfNormal, device, mesh); Failed(r))
        return r;
    // Unit directions in vertex order, so an index into this list is also the vertex index. They
    // serve as normals and, scaled by the radius, as positions.
    std::vector<Vector3> normals;
    normals.push_back({0, 0, 1});
    const float pi = 3.14159265358979f;
    for (uint32_t i = 1; i < stacks; ++i) {
        // Phi is the angle from the +z pole. It stops short of 0 and pi, because the poles are
        // single vertices added separately.
        float phi = pi * static_cast<float>(i) / static_cast<float>(stacks);
        for (uint32_t j = 0; j < slices; ++j) {
            float theta = 2.0f * pi * static_cast<float>(j) / static_cast<float>(slices);
            normals.push_back({std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)});
        }
    }
    normals.push_back({0, 0, -1});
    void* data = nullptr;
    if (Result r = mesh->LockVertexBuffer(0, &data); Failed(r))
        return r;
    auto* v = static_cast<float*>(data);
    for (const Vector3& n : normals) {
        // Position, then normal: six floats, matching the format the mesh was created with.
        const float vertex[6] = {n.x * radius, n.y * radius, n.z * radius, n.x, n.y, n.z};
        std::memcpy(v, vertex, sizeof vertex);
        v += 6;
    }
    mesh->UnlockVertexBuffer();
    // Triangles wound so that their normal (b - a) x (c - a) points outwards.
    std::vector<uint32_t> list;
    auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        Vector3 pa = normals[a], pb = normals[b], pc = normals[c];
        Vector3 n = Vec3Cross(pb - pa, pc - pa);
        // The sphere is centred on the origin, so the sum of the corners points outwards; a normal
        // facing against it means two corners must swap.
        if (Vec3Dot(n, pa + pb + pc) < 0.0f)
            std::swap(b, c);
        list.insert(list.end(), {a, b, c});
    };
    // The remainder closes the ring: with 8 slices, ring(2, 8) is vertex 9, the same as ring(2,
    // 0).
    auto ring = [&](uint32_t i, uint32_t j) { return 1 + (i - 1) * slices + (j % slices); };
    uint32_t bottom = vertexCount - 1;
    for (uint32_t j = 0; j < slices; ++j)
        triangle(0, ring(1, j), ring(1, j + 1));
    // Two triangles for each quad between neighbouring rings. With 2 stacks there is one ring,
    // shared by both caps, and this loop does not run.
    for (uint32_t i = 1; i + 1 < stacks; ++i)
        for (uint32_t j = 0; j < slices; ++j) {
            triangle(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1));
            triangle(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1));
        }
    for (uint32_t j = 0; j < slices; ++j)
        triangle(bottom, ring(stacks - 1, j + 1), ring(stacks - 1, j));
    if (Result r = mesh->LockIndexBuffer(0, &data); Failed(r))
        return r;
    // The list holds faceCount * 3 entries, exactly filling the buffer, and the width follows the
    // options chosen above.
    for (size_t i = 0; i < list.size(); ++i) {
        if (options & kMesh32Bit)
            static_cast<uint32_t*>(data)[i] = list[i];
        else
            static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(list[i]);
    }
    mesh->UnlockIndexBuffer();
    out = std::move(mesh);
    return kOk;
}

} // namespace platform::gfx
