#pragma once
#include <cstdint>

class qimScene;
class qimTexture;

// Queues a flat textured quad facing up at height y, as two triangles with the texture
// stretched over it once; the caller has reserved the two render items.
void QueueGroundQuad(qimScene* scene, qimTexture* texture, uint32_t colour, float x0, float z0, float x1, float z1,
                     float y);
