// Touches one entry point of every package the stack needs and reports each.
#include <asio.hpp>
#include <SDL2/SDL.h>
#include <GL/gl.h>
#include <AL/al.h>
#include <AL/alut.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fftw3.h>
#include <ode/ode.h>
#include <unzip.h>
#include <zlib.h>
#include <lua.h>
#include <lauxlib.h>
#include <lualib.h>
#include <png.h>
#include <vorbis/vorbisfile.h>
#include <cstdio> // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
// Main returns 1 if this is above zero when the last check is done.
int failures = 0;
// A failed check is counted and the run goes on, so one run can report several failing packages.
void Check(const char* what, bool ok)
{
    std::printf("%-12s %s\n", what, ok ? "ok" : "FAILED");
    if (!ok)
        ++failures;
}
}

int main()
{
    SDL_version v;
    SDL_GetVersion(&v);
    Check("sdl2", v.major == 2);

    // Taking the address makes the linker resolve glClear without the GL context that a call would
    // need. The volatile pointer keeps the compiler from folding the test away.
    void (*volatile clearFn)(GLbitfield) = &glClear;
    Check("opengl", clearFn != nullptr);

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The chunk leaves its result, 42, on top of the stack, so it is read before lua_close frees
    // the state.
    bool luaOk = luaL_dostring(L, "return 6*7") == 0 && lua_tointeger(L, -1) == 42;
    lua_close(L);
    Check("lua", luaOk);

    dInitODE2(0);
    dWorldID world = dWorldCreate();
    dWorldDestroy(world);
    dCloseODE();
    Check("ode", world != nullptr);

    fftwf_complex* data = fftwf_alloc_complex(16);
    fftwf_plan plan = fftwf_plan_dft_2d(4, 4, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    // FFTW planning with flags stronger than FFTW_ESTIMATE overwrites the arrays, so filling them
    // after the plan holds for any flag. A lone 1 at index 0 transforms to 1 in each of the 16
    // bins; bin 5 is the sample.
    std::memset(data, 0, sizeof(fftwf_complex) * 16);
    data[0][0] = 1.0f;
    fftwf_execute(plan);
    bool fftOk = data[5][0] == 1.0f;
    fftwf_destroy_plan(plan);
    fftwf_free(data);
    Check("fftw3f", fftOk);

    Check("minizip", unzOpen("/nonexistent/data.zip") == nullptr);
    Check("zlib", crc32(0L, reinterpret_cast<const Bytef*>("abc"), 3) == 0x352441C2u);

    ALenum (*volatile alErrorFn)() = &alGetError;
    Check("openal", alErrorFn != nullptr);
    Check("freealut", alutGetErrorString(ALUT_ERROR_NO_ERROR) != nullptr);

    FT_Library ft = nullptr;
    bool ftOk = FT_Init_FreeType(&ft) == 0;
    if (ft)
        FT_Done_FreeType(ft);
    Check("freetype", ftOk);

    const png_byte signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // png_sig_cmp returns 0 for a match.
    Check("libpng", png_access_version_number() >= 10600 && png_sig_cmp(signature, 0, 8) == 0);

    jpeg_decompress_struct jpeg;
    jpeg_error_mgr jpegErrors;
    // The error manager must be set before jpeg_create_decompress, which reports its errors
    // through it.
    jpeg.err = jpeg_std_error(&jpegErrors);
    jpeg_create_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    Check("libjpeg", jpegErrors.msg_code == 0);

    int (*volatile vorbisClearFn)(OggVorbis_File*) = &ov_clear;
    Check("vorbisfile", vorbisClearFn != nullptr);

    // A 1x1 uncompressed 24-bit TGA holding one blue-green-red pixel.
    const unsigned char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30};
    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load_from_memory(tga, sizeof tga, &w, &h, &n, 3);
    // TGA stores blue first and stb_image returns red first, so the bytes 10, 20, 30 come back as
    // 30, 20, 10.
    bool stbOk = pixels && w == 1 && h == 1 && pixels[0] == 30 && pixels[2] == 10;
    stbi_image_free(pixels);
    Check("stb_image", stbOk);

    asio::io_context io;
    int posted = 0;
    asio::post(io, [&posted] { ++posted; });
    // run returns the number of handlers it ran, and && has posted read only after run has
    // finished.
    Check("asio", io.run() == 1 && posted == 1);

    // Programs the tests and benchmarks talk to: a PGN reader and a chess engine.
    auto installed = [](const char* name) {
        // Only these three folders are searched, not PATH.
        for (const char* dir : {"/usr/games/", "/usr/bin/", "/usr/local/bin/"}) {
            std::string path = std::string(dir) + name;
            if (access(path.c_str(), X_OK) == 0)
                return true;
        }
        return false;
    };
    Check("pgn-extract", installed("pgn-extract"));
    Check("sjeng", installed("sjeng"));

    return failures == 0 ? 0 : 1;
}
