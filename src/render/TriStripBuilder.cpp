/*
 * Turns the faces of an indexed triangle list into strips by walking from face to face across
 * shared edges. Init builds the adjacency, and Compute then visits the faces in the chosen order
 * and lets ComputeBestStrip grow one strip from each face not yet tagged. TrackStrip does the
 * walking, and ConnectAllStrips can merge the output at the end. m_tags marks the faces already
 * used by a finished strip, so each face lands in exactly one.
 */
#include "render/TriStripBuilder.h"

#include <algorithm>
#include <new>

#include "render/RadixSorter.h"

void CTriStripBuilder::Reset()
{
    m_adjacency.reset();
    m_tags.clear();
    m_tags.shrink_to_fit();
    m_lengths.reset();
    m_indices.reset();
    m_joined.reset();
    m_stripCount = 0;
    m_totalLength = 0;
}

// The adjacency is stored only once it is complete. After a failure m_adjacency is null, which
// makes Compute return false.
bool CTriStripBuilder::Init(const StripCreateParams& params)
{
    Reset();
    try {
        auto adjacency = std::make_unique<CStripAdjacency>();
        if (!adjacency->Init(params.faceCount, params.indices32, params.indices16))
            return false;
        m_adjacency = std::move(adjacency);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_askForWords = params.askForWords;
    m_oneSided = params.oneSided;
    m_neighbourOrder = params.neighbourOrder;
    m_connectAllStrips = params.connectAllStrips;
    return true;
}

// May be called again after one Init: tags, counts and arrays start afresh, which ends the life of
// the arrays handed out before. When it returns false the result must not be read, as it may be
// partly filled.
bool CTriStripBuilder::Compute(STRIPERRESULT& result)
{
    if (!m_adjacency)
        return false;
    try {
        m_lengths = std::make_unique<CBlockArray>();
        m_indices = std::make_unique<CBlockArray>();
        m_joined.reset();
        m_stripCount = 0;
        m_totalLength = 0;
        const uint32_t faceCount = m_adjacency->GetFaceCount();
        m_tags.assign(faceCount, 0);

        std::vector<uint32_t> order(faceCount);
        CRadixSorter sorter;
        if (m_neighbourOrder) {
            std::vector<uint32_t> counts(faceCount);
            for (uint32_t i = 0; i < faceCount; ++i) {
                const StripFace& face = m_adjacency->GetFace(i);
                // Each comparison adds 0 or 1, so a face with one open edge counts 2.
                counts[i] = (face.link[0] != kStripBoundary) + (face.link[1] != kStripBoundary) +
                            (face.link[2] != kStripBoundary);
            }
            const uint32_t* ranks = sorter.Sort(counts.data(), faceCount, true).GetRanks();
            order.assign(ranks, ranks + faceCount);
        } else {
            for (uint32_t i = 0; i < faceCount; ++i)
                order[i] = i;
        }

        uint32_t facesDone = 0;
        // ComputeBestStrip tags at least its start face and returns how many faces it took, so the
        // loop can stop as soon as all are used.
        for (uint32_t i = 0; i < faceCount && facesDone < faceCount; ++i) {
            if (m_tags[order[i]])
                continue;
            facesDone += ComputeBestStrip(order[i]);
            ++m_stripCount;
        }

        result.stripCount = m_stripCount;
        result.stripLengths = static_cast<const uint32_t*>(m_lengths->Collapse());
        result.stripIndices = m_indices->Collapse();
        result.asWords = m_askForWords;
        if (m_connectAllStrips && m_stripCount > 0)
            return ConnectAllStrips(result);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Enters the face with two of its vertices, appends the third, and leaves across the edge of the
// two newest. From face (0, 1, 2) with 0 and 1 it writes 0 1 2 and leaves over edge {1, 2}; a
// neighbour (2, 1, 3) then adds 3. Returns the vertex count, which is the face count plus 2. Only
// the caller's tags are changed.
uint32_t CTriStripBuilder::TrackStrip(uint32_t face, uint32_t oldest, uint32_t middle, uint32_t* strip,
    uint32_t* faces, std::vector<uint8_t>& tags) const
{
    uint32_t length = 2, count = 0;
    strip[0] = oldest;
    strip[1] = middle;
    const StripFace* current = &m_adjacency->GetFace(face);
    // Positions of oldest and middle in the face (distinct even when the face repeats a vertex).
    uint32_t p = 0;
    while (p < 2 && current->vertex[p] != oldest)
        ++p;
    uint32_t q = p == 0 ? 1 : 0;
    // Skipping p keeps the two positions apart, which the sum for r below relies on.
    for (uint32_t k = 0; k < 3; ++k)
        if (k != p && current->vertex[k] == middle) {
            q = k;
            break;
        }
    for (;;) {
        // The three positions 0, 1 and 2 add up to 3, so the remaining one follows by subtraction.
        const uint32_t r = 3 - p - q;
        const uint32_t newest = current->vertex[r];
        strip[length++] = newest;
        faces[count++] = face;
        // Tagged before the link is followed, so the walk cannot come back to this face and must
        // end.
        tags[face] = 1;
        // Edge number of the positions (q, r): {0, 1} -> 0, {0, 2} -> 1, {1, 2} -> 2.
        const uint32_t edge = q + r - 1;
        const uint32_t link = current->link[edge];
        if (link == kStripBoundary || tags[StripLinkFace(link)])
            break;
        face = StripLinkFace(link);
        current = &m_adjacency->GetFace(face);
        // Linked faces repeat no vertex, so the positions follow from the values.
        p = q = 0;
        while (current->vertex[p] != middle)
            ++p;
        while (current->vertex[q] != newest)
            ++q;
        oldest = middle;
        middle = newest;
    }
    return length;
}

// Tries three directions and keeps the longest strip. Each try walks forward, reverses what it
// has, and walks on from the start face the other way. With 0 1 2 3 found first, the reversed
// strip is 3 2 1 0; the second walk rewrites 2 1 0 from index 1 and continues over edge {1, 0}.
uint32_t CTriStripBuilder::ComputeBestStrip(uint32_t face)
{
    const uint32_t faceCount = m_adjacency->GetFaceCount();
    const StripFace& start = m_adjacency->GetFace(face);
    const uint32_t a = start.vertex[0], b = start.vertex[1], c = start.vertex[2];
    // Each pair leaves the face across a different edge: {b, c}, {a, b} and {c, a} in turn.
    const uint32_t starts[3][2] = {{a, b}, {c, a}, {b, c}};

    std::vector<uint32_t> strips[3], faces[3];
    uint32_t lengths[3] = {}, firstLengths[3] = {};
    uint32_t best = 0;
    for (uint32_t j = 0; j < 3; ++j) {
        // A copy for each try, so the faces of a losing strip stay free. Both walks of a try share
        // it, which keeps the second off the first one's faces.
        std::vector<uint8_t> tags = m_tags;
        std::vector<uint32_t>& strip = strips[j];
        std::vector<uint32_t>& stripFaces = faces[j];
        strip.resize(static_cast<size_t>(faceCount) + 3);
        stripFaces.resize(static_cast<size_t>(faceCount) + 2);
        uint32_t length = TrackStrip(face, starts[j][0], starts[j][1], strip.data(), stripFaces.data(), tags);
        firstLengths[j] = length;
        std::reverse(strip.begin(), strip.begin() + length);
        std::reverse(stripFaces.begin(), stripFaces.begin() + (length - 2));
        const uint32_t extra = TrackStrip(stripFaces[length - 3], strip[length - 3], strip[length - 2],
            strip.data() + (length - 3), stripFaces.data() + (length - 3), tags);
        // The second walk writes the start face's three vertices again, so they are taken off
        // once.
        length += extra - 3;
        lengths[j] = length;
        if (length > lengths[best])
            best = j;
    }

    std::vector<uint32_t>& strip = strips[best];
    uint32_t length = lengths[best];
    // Taken before the winding repair, which may add a vertex but no real face.
    const uint32_t stripFaceCount = length - 2;
    for (uint32_t i = 0; i < stripFaceCount; ++i)
        m_tags[faces[best][i]] = 1;

    // Reversing a strip with an odd number of vertices flips its windings: 0 1 2 becomes 2 1 0. An
    // even number keeps them: 3 2 1 0 still has the windings of 0 1 2 3.
    if (m_oneSided && (firstLengths[best] & 1)) {
        // The reversal turned every triangle over: turn them back.
        if (length == 3 || length == 4) {
            // With one or two triangles the middle vertices belong to all of them, so a swap is
            // enough: 2 1 0 becomes 2 0 1.
            std::swap(strip[1], strip[2]);
        } else {
            std::reverse(strip.begin(), strip.begin() + length);
            // Turning the strip round repairs an odd length such as 7, but not an even one such as
            // 6. There the doubled first vertex adds an empty triangle and shifts the winding of
            // the rest by one.
            if ((length - firstLengths[best]) & 1) {
                strip.insert(strip.begin(), strip[0]);
                ++length;
            }
        }
    }

    for (uint32_t i = 0; i < length; ++i) {
        // Words keep the low 16 bits only, so this output needs vertex indices of at most 65535.
        if (m_askForWords)
            m_indices->StoreWord(static_cast<uint16_t>(strip[i]));
        else
            m_indices->StoreDword(strip[i]);
    }
    m_lengths->StoreDword(length);
    return stripFaceCount;
}

// Repeats the last vertex of one strip and the first of the next, which gives triangles without
// area. For one-sided output every strip must keep its parity: 0 1 2 and 3 4 5 become 0 1 2 2 3 3
// 3 4 5, where the extra 3 puts the second strip at the even position 6.
bool CTriStripBuilder::ConnectAllStrips(STRIPERRESULT& result)
{
    m_joined = std::make_unique<CBlockArray>();
    m_totalLength = 0;
    const uint16_t* words = static_cast<const uint16_t*>(result.stripIndices);
    const uint32_t* dwords = static_cast<const uint32_t*>(result.stripIndices);
    auto at = [&](uint32_t i) { return m_askForWords ? uint32_t{words[i]} : dwords[i]; };
    auto store = [&](uint32_t value) {
        if (m_askForWords)
            m_joined->StoreWord(static_cast<uint16_t>(value));
        else
            m_joined->StoreDword(value);
        ++m_totalLength;
    };

    uint32_t first = 0; // index of the strip's first vertex
    for (uint32_t s = 0; s < result.stripCount; ++s) {
        uint32_t length = result.stripLengths[s];
        uint32_t begin = first;
        if (s > 0) {
            store(at(first - 1));
            store(at(first));
            if (m_oneSided && (m_totalLength & 1)) {
                if (at(first) != at(first + 1)) {
                    store(at(first));
                } else {
                    // The strip already starts with a doubled vertex, so leaving one out corrects
                    // the parity without adding another.
                    ++begin;
                    --length;
                }
            }
        }
        for (uint32_t i = 0; i < length; ++i)
            store(at(begin + i));
        // Advances by the stored length, not by the one shortened above, to stay in step with the
        // source array.
        first += result.stripLengths[s];
    }

    result.stripCount = 1;
    // Points at the builder's own member, so the next Compute, Init or Reset changes the value
    // behind it.
    result.stripLengths = &m_totalLength;
    result.stripIndices = m_joined->Collapse();
    return true;
}
