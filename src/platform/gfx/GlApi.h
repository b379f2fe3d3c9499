#pragma once
// GL entry points beyond what the system library exports directly, fetched once a
// context exists. Included only by the OpenGL device's sources.
#include <SDL.h>
#include <SDL_opengl.h>

namespace platform::gfx {

struct GlApi {
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;
    PFNGLGENBUFFERSPROC GenBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC BindBuffer = nullptr;
    PFNGLBUFFERDATAPROC BufferData = nullptr;
    PFNGLBUFFERSUBDATAPROC BufferSubData = nullptr;
    PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
    void(APIENTRY* ClientActiveTexture)(GLenum) = nullptr;
    PFNGLBLENDEQUATIONPROC BlendEquation = nullptr;
    PFNGLSECONDARYCOLORPOINTERPROC SecondaryColorPointer = nullptr;
    PFNGLPROVOKINGVERTEXPROC ProvokingVertex = nullptr; // optional
    PFNGLCOMPRESSEDTEXIMAGE2DPROC CompressedTexImage2D = nullptr;
    PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC CompressedTexSubImage2D = nullptr;
    PFNGLFOGCOORDPOINTERPROC FogCoordPointer = nullptr;
    PFNGLCLIPCONTROLPROC ClipControl = nullptr; // optional
    // Assembly programs (optional: without them the fixed pipeline of GL serves).
    PFNGLGENPROGRAMSARBPROC GenPrograms = nullptr;
    PFNGLDELETEPROGRAMSARBPROC DeletePrograms = nullptr;
    PFNGLBINDPROGRAMARBPROC BindProgram = nullptr;
    PFNGLPROGRAMSTRINGARBPROC ProgramString = nullptr;
    PFNGLPROGRAMENVPARAMETER4FVARBPROC ProgramEnvParameter4fv = nullptr;
    PFNGLPROGRAMLOCALPARAMETER4FVARBPROC ProgramLocalParameter4fv = nullptr;
    PFNGLVERTEXATTRIBPOINTERARBPROC VertexAttribPointer = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYARBPROC EnableVertexAttribArray = nullptr;
    PFNGLDISABLEVERTEXATTRIBARRAYARBPROC DisableVertexAttribArray = nullptr;

    bool vertexArrayBgra = false;
    bool mirrorClamp = false;
    bool s3tc = false;           // compressed uploads of DXT levels
    bool vertexProgram = false;  // ARB vertex programs
    bool fragmentProgram = false; // ARB fragment programs

    // Fetches everything for the current context; false when a required entry point
    // or extension is missing.
    bool Load();
};

extern GlApi g_gl;

} // namespace platform::gfx
