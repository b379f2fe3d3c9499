#pragma once
// The pieces of the frame render that stand on their own: the process-wide frame values,
// the conversion of captured pixels for AVI recording and the screen overlays.
#include <cstdint>
#include <vector>

#include "audio/AviFormat.h"

namespace platform::gfx {
class Device;
}
class qimScene;
class CSceneObject;

// Process-wide values of the last frame, main thread only: the window title shows both
// triangle counts; the template renderer reads the caustics switch.
struct FrameStatistics {
    uint32_t triangles = 0;      // written by the frame tick from RenderFrame's answer
    uint32_t alphaTriangles = 0; // the last render-queue flush
    bool caustics = true;        // the setting "Caustics" as the last scene draw read it
};
FrameStatistics& GetFrameStatistics();

// The capture surface every recorded frame is copied to is this wide and high.
constexpr int32_t kCaptureSurfaceSize = 512;
// Frames per second of a recording.
constexpr int32_t kRecordingFrameRate = 25;

// The size a recording captures: the requested VideoWidth x VideoHeight, clamped to the
// capture surface and to the back buffer (0 leaves the back buffer out of it). False for
// a requested size <= 0 in either direction.
bool ClampCaptureSize(int32_t width, int32_t height, uint32_t backBufferWidth, uint32_t backBufferHeight,
                      int32_t& outWidth, int32_t& outHeight);

// Brightness and contrast of the capture: b = (VideoBrightness - 1) x 255 and
// c = VideoContrast x 255, both truncated.
struct CaptureLevels {
    int32_t brightness = 0;
    int32_t contrast = 0;
};
CaptureLevels MakeCaptureLevels(float videoBrightness, float videoContrast);

// One colour byte: v = (byte + b) x c, then 0 below 0, v / 256 below 65536, else 255.
uint8_t AdjustCaptureByte(uint8_t value, const CaptureLevels& levels);

// Converts width x height pixels of 4 bytes (B, G, R, A; rows top-down, pitch bytes
// apart) into 3-byte pixels (B, G, R), the bottom row first, rows without gaps.
std::vector<uint8_t> ConvertCapturedFrame(const uint8_t* bits, int32_t pitch, int32_t width, int32_t height,
                                          const CaptureLevels& levels);

// The bitmap description of a recording: 24 bits, uncompressed, 1024 pixels per metre.
avi::BitmapInfoHeader MakeCaptureBitmapInfo(int32_t width, int32_t height);

// The screen overlays drawn over the 3D scene: depth test off, then the GUI unless free
// fly is on, blending off, then the console.
void DrawScreenOverlays(platform::gfx::Device* device, qimScene* scene, CSceneObject& gui, CSceneObject& console,
                        bool freeFly);
