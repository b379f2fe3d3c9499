#pragma once

namespace platform {

// Keeps up to 64 MiB of freed memory at the top of the heap instead of handing it back
// to the system at once. A frame frees and takes again several megabytes (the renderer's
// vertex and upload buffers); given back, every page of them faults in afresh on the
// next frame, hundreds of faults a frame. Call once, first thing in main.
void KeepFreedHeapMemory();

} // namespace platform
