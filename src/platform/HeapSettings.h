#pragma once

namespace platform {

// Keeps up to 64 MiB of freed memory at the top of the heap instead of handing it back
// to the system at once. A frame frees and takes again several megabytes (the renderer's
// vertex and upload buffers); given back, every page of them faults in afresh on the
// next frame, hundreds of faults a frame. Blocks up to 32 MiB (images, meshes read at
// start-up) come from the heap too rather than from mappings of their own, which the
// system would zero and fault in afresh each time. Call once, first thing in main.
void KeepFreedHeapMemory();

} // namespace platform
