#include "script/ScriptFunctionReference.h"

#include <iterator>
#include <vector>

#include "script/ScriptInterface.h"

namespace {

// Keyed by the Lua name; the registration table decides which names are listed.
const ScriptFunctionDoc kDocs[] = {
    // Logging, the console, settings and the system.
    {"print", "values ...", "none", "logs tostring of every argument, joined, cut to 4095 characters"},
    {"print_debug", "none", "none", "logs the calling Lua function's line, definition line, name and source"},
    {"console", "values ...", "none", "runs the joined arguments as a privileged console line"},
    {"WinExec", "command line (required)", "none", "starts the program without a shell and without waiting"},
    {"ReadRegistry", "name = default value", "text or none", "an installation value of at most 127 characters"},
    {"WriteRegistry", "name = default value, text", "none", "stores an installation value; nothing without a text"},
    {"GetSetting", "key = \"\"", "text", "the engine setting, empty when unset"},
    {"SetSetting", "key = \"\", value = \"\"", "none", "stores an engine setting"},
    // Time, pausing, input and the screen.
    {"Pause", "none", "none", "pauses the scene: only objects that support pausing update"},
    {"IsPaused", "none", "1/0", "the scene's paused flag"},
    {"Resume", "none", "none", "ends the pause and resets every key combination"},
    {"GetTime", "none", "seconds", "the current level's time"},
    {"GetDT", "none", "seconds", "the smoothed frame time"},
    {"GetComboStatus", "combination id = \"~\"", "1/0", "whether the key combination is held"},
    {"ComboDown", "combination id = \"~\"", "1/0", "the same as GetComboStatus"},
    {"GetMouseDelta", "none", "dx, dy", "the mouse movement of this frame in pixels"},
    {"GetMousePos", "none", "x, y", "the mouse position in back-buffer pixels"},
    {"GetMouseButtons", "none", "bits", "the mouse word, plus 0x800 while Ctrl is held"},
    {"GetLine", "text = \"\", n = 0, character width = 1, width = 1", "line, count",
     "line n of the word-wrapped text ('|' ends a line) and the line count"},
    {"ScrSize", "none", "width, height", "the viewport size in pixels"},
    {"ScrClip", "x = 0, y = 0, w = viewport width, h = viewport height", "none",
     "sets the clip rectangle of later ScrRect items"},
    {"ScrVector", "x = viewport width / 2, y = viewport height / 2", "6 numbers",
     "the world points under the screen point on the near and the far plane"},
    {"ScrPos", "none", "x, y, z", "the camera's eye position"},
    // The camera, the display and level objects.
    {"SpawnPapers", "none", "1/0", "the level controller spawns the flying papers"},
    {"TrafficBegin", "none", "none", "starts a new pending traffic object (with a current level)"},
    {"TrafficNetwork", "road network handle", "none", "sets the pending traffic's road network"},
    {"TrafficEnd", "none", "none", "inserts the pending traffic into the current level"},
    {"Cmd", "handle, text", "none", "sends the object the text command"},
    {"AddGrid", "x, y, z, columns, rows, cell size, texture 1, texture 2 (all required)", "1/0",
     "creates the floor grid in the current level"},
    {"SetAsStatic", "handle", "1/0", "makes a current-level object a static (collidable) object"},
    {"InsertShadowCoverage", "none", "handle", "creates the shadow-coverage object in the current level"},
    {"EnableOpenAL", "none", "handle", "creates the sound manager once and opens the device"},
    {"LookAt", "eye x, y, z = 0, target x, y, z = 0, roll = 0", "none", "points the camera"},
    {"GetGameplay", "none", "handle", "the level controller"},
    {"SetFOVAndClipPlanes", "fov = 60, near = 5, far = 20000", "none", "sets the lens"},
    {"SetBGColor", "r = 0, g = 0, b = 0, clear = 0", "none", "the clear colour (low 8 bits each) and clear flag"},
    {"SetGamma", "value = 0", "none", "the display gamma; 0.5 is the identity"},
    {"SetFog", "on = 1, start = 5, end = 20000, density = 1, r = 255, g = 255, b = 255", "none", "the scene's fog"},
    {"NumObjects", "none", "count", "the current level's object count, 0 without one"},
    // The map editor, volume and CD audio.
    {"CreateGridEditor", "none", "none", "opens or re-activates the \"EDITOR WINDOW\" (with a current level)"},
    {"AddEditorCategory", "category (required)", "none", "adds a palette category to the editor"},
    {"AddObjectInEditorCategory", "category (required), template (required)", "none",
     "adds a template to an editor category"},
    {"EditorCmd", "command (required)", "none", "runs an editor command"},
    {"SetMasterVolume", "factor = 1", "none", "speaker lines at their start volume times the factor"},
    {"SetCDVolume", "factor = 1", "none", "music lines at their start volume times the factor"},
    {"CD_Reset", "none", "none", "re-opens the music player and re-reads its tracks"},
    {"CD_Stop", "none", "none", "stops the music"},
    {"CD_Play", "track = 1", "1/0", "plays the track; 1 when it started"},
    {"CD_IsPlaying", "none", "1/0", "whether music plays"},
    {"CD_Pause", "none", "none", "pauses the music"},
    {"CD_Resume", "none", "none", "resumes the music"},
    // Object handles, lookup and flags.
    {"Destroy", "handle", "none", "removes the object from the current level"},
    {"Reset", "handle", "none", "rebuilds the object's device resources"},
    {"SetSupportPauseMode", "handle, flag = 1", "none", "whether the object updates while paused"},
    {"IsSupportPauseMode", "handle", "1/0", "the object's support-pause answer"},
    {"SetName", "handle, name = \"\"", "none", "renames the object, keeping the level's name index"},
    {"GetName", "handle", "name", "the object's name"},
    {"SetRenderable", "handle, flag = 1", "none", "sets the renderable flag"},
    {"SetUpdatable", "handle, flag = 1", "none", "sets the updatable flag"},
    {"GetRenderable", "handle", "1/0", "the renderable flag"},
    {"GetVisible", "handle", "1/0", "renderable and visible"},
    {"GetUpdatable", "handle", "1/0", "the updatable flag"},
    {"FindObject", "name = \"Undefined\"", "handle or 0", "\"OpenAL\", \"Water\" or the level object of that name"},
    {"SameObjects", "handle a, handle b", "1/0", "1 when both are the same live object"},
    {"GetDist", "handle a, handle b, exact = 0", "distance", "squared distance of two models, plain when exact > 0"},
    {"ObjectAtIdx", "index = 0", "handle or 0", "the current level's object at that index"},
    {"ClassID", "handle", "class id", "the object's class id"},
    // Transforms, hierarchy and bones.
    {"SetEulerRotation", "handle, ax = 0, ay = 0, az = 0, pre = 0, post = 0", "none", "sets the rotation from Euler angles"},
    {"GetEulerRotation", "handle", "none", "does nothing"},
    {"SetScale", "handle, x = 0, y = 0, z = 0", "none", "rescales the transform's axes"},
    {"GetScale", "handle", "x, y, z", "the lengths of the transform's axes"},
    {"SetPosition", "handle, x = 0, y = 0, z = 0", "none", "replaces the translation"},
    {"GetPosition", "handle", "x, y, z", "the translation"},
    {"IntersectLine", "handle, x1, y1, z1, x2, y2, z2 = 0", "7 numbers", "the object's ray test on the segment"},
    {"GetHelper", "handle, name = \"Point01\", local = 0", "x, y, z", "a helper point of the template"},
    {"GetHelperById", "handle, index = -1, local = 0", "count, or name, x, y, z", "a helper by index, or the count"},
    {"GetBoneCenter", "handle, bone = \"Bip01 Head\", x, y, z = 0", "x, y, z", "a bone-space point in world space"},
    {"AddRecalcHierarchy", "handle, bone a = \"Bip01 Head\", bone b = \"Bip01 Head\"", "none",
     "adds a hierarchy recalculation to the template"},
    {"AddBoneTrans", "handle, bone = \"Bip01 Head\", x, y, z = 0, ax, ay, az = 0, sx, sy, sz = 1", "none",
     "stores a bone override matrix"},
    {"TransPt", "handle, x, y, z = 0", "x, y, z", "the point times the attach matrix"},
    {"TransDir", "handle, x, y, z = 0", "x, y, z", "the direction times the attach matrix's rotation"},
    {"SetParent", "handle, parent", "none", "links the object to a parent model"},
    {"GetParent", "handle", "handle or 0", "the parent model"},
    {"CopyTransform", "destination, source", "none", "destination transform times source transform"},
    {"RecalcTransform", "handle", "none", "updates the bone link at once"},
    {"LinkWithBone", "handle, bone = \"\"", "none", "the bone the object follows"},
    {"Unlink", "handle", "none", "leaves the parent, keeping the world placement"},
    {"GetBox", "handle", "6 numbers", "the template's box in world space"},
    {"RotateVector", "x, y, z = 0, ax, ay, az = 0", "x, y, z", "the vector turned by Euler angles"},
    // Model templates, animation and appearance.
    {"GenNormals", "handle, on = 0", "none", "generate normals for the model"},
    {"UseStaticBuffers", "handle, on = 0", "none", "static buffers for the template"},
    {"VertexShader", "handle, kind = \"\", a, b, c, d = \"\"", "none", "adds a vertex deformer to the template"},
    {"DispCaust", "handle, on = 0", "none", "the caustics flag"},
    {"DispRefl", "handle, on = 0", "none", "the reflection flag"},
    {"DispBump", "handle, on = 0", "none", "bump mapping for the template"},
    {"SetColor", "handle, r, g, b, a = 255", "none", "the model's or particle source's colour"},
    {"SetSkin", "handle, index = 0", "none", "the skin index"},
    {"SetReflectivity", "handle, r, g, b, a = 255", "none", "no effect"},
    {"SetRoadNetwork", "character, road network", "none", "no effect"},
    {"SetLODThresold", "handle, value = 0", "none", "the level-of-detail threshold"},
    {"GetLODThresold", "handle", "value", "the level-of-detail threshold"},
    {"SetAnimation", "handle, name = \"idle\"", "none", "selects the animation by name"},
    {"GetAnimation", "handle", "name", "the current animation's name"},
    {"FindAnimation", "handle, name = \"idle\"", "index", "the animation's index, -1 when unknown"},
    {"SetAnimationByID", "handle, index = 0", "none", "selects the animation by index"},
    {"GetAnimationID", "handle", "index", "the current animation index"},
    {"SetFrame", "handle, frame = 0", "none", "the animation frame"},
    {"GetFrame", "handle", "frame", "the animation frame"},
    {"GetPrevFrame", "handle", "frame", "the previous animation frame"},
    {"GetNumberOfFrames", "handle", "count", "the current animation's frame count"},
    {"EnableClipDistance", "handle, on = 1", "none", "distance clipping"},
    {"SetClipFactor", "handle, factor = 1", "none", "the clip-distance factor"},
    {"SetTemplate", "handle, name = \"Undefined\"", "none", "gives the model another template"},
    {"GetTemplate", "handle", "name", "the template's name"},
    // Object creation and scene setup.
    {"ClassForName", "template name, kind", "none", "registers the name as a \"car\" or \"character\" class"},
    {"InsertObject", "template (required), x, y, z = 0, ax, ay, az = 0, sx, sy, sz = 1", "handle, 0 or none",
     "creates a model object and inserts it"},
    {"InsertTreeCollider", "none", "handle or 0", "creates the tree collider in the current level"},
    {"ShowGUI", "key flag = 0", "none", "draws one frame of the GUI alone"},
    {"MemStat", "none", "none", "logs the vertex-buffer statistics"},
    {"InsertFlock", "none", "handle or 0", "creates a flock in the current level"},
    {"InsertMovableTris", "none", "handle or 0", "creates the glass shards in the current level"},
    {"InsertParticleSource",
     "file (required), x, y, z = 0, ax, ay, az = 0, sx, sy, sz = 1, delay = 0, life, emission = FLT_MAX",
     "handle or 0", "starts a particle source"},
    {"AddLight", "x, y, z = 0, range = 0, r, g, b = 255, attenuation 0 = 1, attenuation 1 = 0", "none",
     "a point light for this frame"},
    {"AddFlare", "x, y, z = 0, size = 0, texture = \"\", u, v = 0, r, g, b, a = 255", "none",
     "a lens flare for this frame"},
    {"Window", "name (required), action (required)", "1/0", "shows, hides or asks a GUI window"},
    // Environment settings.
    {"Material", "name, keyword, values ...", "none", "edits a material description"},
    {"Weather", "keyword, value", "1/0", "switches the weather; 1 when a change started"},
    {"Water", "keyword, values ...", "varies", "sets up and queries the level water"},
    {"SkyDome", "keyword, values ...", "varies", "sets up and queries the sky dome"},
    // Particles and constraint particles.
    {"RemoveAllParticles", "handle", "none", "frees the source's particles"},
    {"SetChargeParams", "handle, on = 0, a = 10, b = 10", "none", "the source's charge"},
    {"SetTraceParams", "handle, on = 0, texture = \"\", count = 2, width = 0", "none", "the source's traces"},
    {"SetCreationFunction", "handle, name = \"\"", "none", "the Lua function for new particles"},
    {"SetUpdateFunction", "handle, name = \"\"", "none", "the update function or the model's script name"},
    {"GetUpdateFunction", "handle", "name", "the update function or the model's script name"},
    {"CP_enable", "handle, on = 0", "none", "switches the constraint particles"},
    {"CP_iterate", "handle, dt = frame time", "none", "one solver step"},
    {"CP_addParticle", "handle, name, x, y, z = 0, radius = 1, inverse mass = 1", "none", "adds a particle"},
    {"CP_addCollisionObject", "handle, object", "none", "adds a collision object"},
    {"CP_addConstraint", "handle, name, a, b, length = 100", "none", "adds a constraint"},
    {"CP_addSoftConstraint", "handle, name, a, b, distance = 100", "none", "adds a soft constraint"},
    {"CP_addBone", "handle, bone, base, p1, p2, p3, p4, value = 0", "none", "adds a bone of five particles"},
    {"CP_assignVertices", "handle, bone, skeleton bone", "none", "binds template vertices to a bone"},
    {"CP_setInvMass", "handle, name, value = 1", "none", "a particle's inverse mass"},
    {"CP_setFriction", "handle, name, value = 0", "none", "a particle's friction"},
    {"CP_move", "handle, name, x, y, z = 0", "none", "moves a particle"},
    {"CP_accelerate", "handle, name, x, y, z = 0", "none", "a particle's acceleration"},
    {"CP_getDist", "handle, a, b", "distance", "the distance of two particles"},
    {"CP_getPos", "handle, name", "x, y, z", "a particle's position"},
    {"CP_setGravity", "handle, x, y, z = 0", "none", "the system's gravity"},
    // Vector maths.
    {"Vector2Angle", "x, y, z = 0", "angle", "the heading of (x, z); 0 when shorter than 0.1"},
    {"Normalize", "x, y, z = 0", "x, y, z", "the unit vector; (0, 1, 0) for a zero vector"},
    {"SubVectors", "x1, y1, z1, x2, y2, z2 = 0", "x, y, z", "the difference"},
    {"AddVectors", "x1, y1, z1, x2, y2, z2 = 0", "x, y, z", "the sum"},
    {"DivVector", "x, y, z, d = 0", "x, y, z", "the vector over d; unchanged when |d| < 0.00001"},
    {"MulVector", "x, y, z, s = 0", "x, y, z", "the vector times s"},
    {"MirrorVector", "nx, ny, nz, vx, vy, vz = 0", "x, y, z", "v reflected at the plane of normal n"},
    {"DotProduct", "x1, y1, z1, x2, y2, z2 = 0", "d", "the dot product"},
    {"VectorLength", "x, y, z = 0", "length", "the length"},
    {"CrossProduct", "x1, y1, z1, x2, y2, z2 = 0", "x, y, z", "the cross product"},
    // Property values and other functions.
    {"TrafficMember", "count, first name, second name, further names ...", "none",
     "adds a member to the pending traffic"},
    {"GetHitDepth", "handle", "8 numbers", "the first part's deepest contact and partner; clears the depth"},
    {"GetSpeed", "handle", "speed, vx, vy, vz", "the first part's velocity"},
    {"MoveBody", "radius, x, y, z, previous x, y, z = 0, push = 0.125", "x, y, z, hit, ground, wall",
     "pushes a sphere out of the level's static objects"},
    {"SetNumber", "handle, key = \"arg\", value = 0", "none", "a number value (\"health\": the health)"},
    {"GetNumber", "handle, key = \"arg\"", "number", "a number value, created as 0"},
    {"SetString", "handle, key = \"arg\", value = \"value\"", "none", "a text value (\"name\" renames)"},
    {"GetString", "handle, key = \"arg\"", "text", "a text value, created empty"},
    {"SetVector", "handle, key = \"arg\", x, y, z = 0", "none", "a vector value as \"%f %f %f\" text"},
    {"GetVector", "handle, key = \"arg\"", "x, y, z", "a vector value; unreadable numbers are 0"},
    {"ScrRect",
     "name = \"\", x, y = 0, w, h = viewport, blend = 1, r, g, b, a = 255, left, top = 0, right, bottom = 1, "
     "angle = 0",
     "none", "an overlay rectangle or text for the next frame"},
    {"CD_GetNumberOfTracks", "none", "count", "the music player's track count"},
    {"CD_GetTrackLength", "track = 1", "seconds", "a track's length, 0 outside the tracks"},
};

// Table cells keep their text on one line and their bars escaped.
std::string Cell(const char* text)
{
    std::string cell;
    for (const char* p = text; *p; ++p) {
        if (*p == '|')
            cell += "\\|";
        else if (*p != '\n')
            cell += *p;
    }
    return cell;
}

} // namespace

const ScriptFunctionDoc* FindScriptFunctionDoc(std::string_view name)
{
    for (const ScriptFunctionDoc& doc : kDocs)
        if (name == doc.name)
            return &doc;
    return nullptr;
}

std::string ScriptFunctionReferenceText()
{
    const std::vector<std::string> names = EngineLuaFunctionNames();
    std::string text = "# Script functions\n\n";
    text += "The engine's Lua functions in registration order (" + std::to_string(names.size()) +
            "). Arguments are read by position; a default follows '='. Handles are object ids (0 for "
            "none). Generated by tools/script-reference; do not edit.\n\n";
    text += "| name | arguments | results | effect |\n|---|---|---|---|\n";
    for (const std::string& name : names) {
        const ScriptFunctionDoc* doc = FindScriptFunctionDoc(name);
        text += "| `" + name + "` | ";
        if (doc)
            text += Cell(doc->arguments) + " | " + Cell(doc->results) + " | " + Cell(doc->effect) + " |\n";
        else
            text += "? | ? | undocumented |\n";
    }
    return text;
}
