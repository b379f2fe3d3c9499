#pragma once
#include <cstdint>
#include <string>

// A colour of four floats, as the device takes it.
struct ColorValue {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// The device's material: four colours and the specular power, 17 floats in this order.
struct DeviceMaterial {
    ColorValue diffuse;
    ColorValue ambient;
    ColorValue specular;
    ColorValue emissive;
    float power = 0.0f;
};
static_assert(sizeof(DeviceMaterial) == 17 * sizeof(float), "DeviceMaterial is 17 packed floats");

// A named material description; it starts with the device material, so it can be
// handed to the device as it stands.
struct MaterialDesc : DeviceMaterial {
    std::string envmapname;
    std::string reflectmapname;
    std::string paintmapname;
    uint32_t envmapcolor = 0xFFFFFFFFu; // ARGB, opaque white
    ColorValue illumination;
    float mipmaplodbias = 0.0f;
    int32_t maxmiplevel = 0;
    int32_t mixmode = 0; // 0 blend, 1 add
    uint8_t autolight = 0;
    uint8_t receiveshadow = 0;

    const DeviceMaterial& Material() const { return *this; }

    // Back to the construction values, except reflectmapname, paintmapname and illumination.
    void Reset();
};
