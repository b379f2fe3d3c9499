#pragma once
#include <functional>

// The program's global objects are built in a fixed order before the game starts and
// released in reverse at exit. Each subsystem registers its rows; RunStartup builds
// them in row order (rows of one number in registration order). Objects created later
// on first use register their release with AtExit, so they go before the start-up rows.
enum class EStartupRow : int {
    ClockHolder = 1,
    ClipVertexPool,
    ParticleSourceCache,
    ZipIndex,
    PackIndex,
    MixerVolumes,
    FlockConstants,
    SampledSpectralCurve,
    TabulatedSpectralCurves,
    ItemCatalog,
    SampledSpectralCurves95,
    LocalisationMaps,
    ChessPosition,
    SearchStatistics,
    SearchMoveLists,
    KillerMoves,
    SearchSquareList,
    SearchCounter,
};

// build and release may be empty. A row registered after RunStartup is built at once.
void RegisterStartup(EStartupRow row, std::function<void()> build, std::function<void()> release);

// Builds core's own rows and every registered row not built yet, in row order. The
// first call also hooks RunExit to the process's exit.
void RunStartup();

// Registers a release to run at exit, before everything registered earlier.
void AtExit(std::function<void()> release);

// Runs every release in reverse order of registration and forgets all rows, so a new
// RunStartup starts over. The entry point calls it before returning; a second call does
// nothing.
void RunExit();
