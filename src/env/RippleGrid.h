#pragma once
#include <cstdint>
#include <vector>

// Drops and ripples on the water: a damped mass-spring height grid of N x N cells
// (cell index column + row * N) with a border that never moves.
class CRippleGrid {
public:
    // Every array starts at 0.
    CRippleGrid(int32_t size, float gain);

    // Zeroes velocities and accelerations and sets the heights by kind 0..9; other kinds
    // keep the heights.
    void InitShape(int32_t kind);
    void Step();
    // Raises the cell to 0.2 * N; column and row are clamped to 1 .. N - 2.
    void AddDrop(int32_t column, int32_t row);

    int32_t GetSize() const { return m_size; }
    const float* GetHeights() const { return m_height.data(); }
    float* GetHeights() { return m_height.data(); }

private:
    int32_t m_size;
    float m_gain;
    std::vector<float> m_acceleration;
    std::vector<float> m_velocity;
    std::vector<float> m_height;
};
