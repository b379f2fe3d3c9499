// Vector values, physics queries, overlay rectangles and traffic members.
#include "ScriptCallSupport.h"
#include "gui/GUIManager.h"
#include "level/SphereContact.h"
#include "physics/RigidAssembly.h"
#include "script/ScriptFunctions.h"

namespace {

// A static object that answers every sphere query with its contacts.
class ContactSource : public CSceneObject {
public:
    // Ignores the sphere and appends, so a test decides exactly which contacts a query sees and
    // those already in the list are kept.
    void QuerySphere(const Vec3&, const Vec3&, float, std::vector<LevelContact>& list) override
    {
        list.insert(list.end(), contacts.begin(), contacts.end());
    }
    std::vector<LevelContact> contacts;
};

// A rigid assembly with one bodiless part whose contact record a test fills in.
class ProbeAssembly : public CRigidAssembly {
public:
    // The one part added here is what makes Part valid, since front on an empty list is undefined.
    ProbeAssembly() { m_parts.push_back(new CRigidPart()); }
    CRigidPart& Part() { return *m_parts.front(); }
};

// Sets just the two fields the tests vary; the others keep what LevelContact gives them.
LevelContact Contact(const Vec3& normal, float depth)
{
    LevelContact contact;
    contact.normal = normal;
    contact.depth = depth;
    return contact;
}

// Has no SetUp of its own, so each test chooses when to call MakeObjects; the MoveBody test makes
// its first call before that.
class ScriptPropertyFunctionsTest : public ScriptCallTest {};

} // namespace

TEST_F(ScriptPropertyFunctionsTest, VectorsRoundTripAsText)
{
    MakeObjects();
    // Components left out are stored as 0. Reading stops at the first word that is no number, so
    // '4 five 6' gives 4, 0, 0 and the 6 is lost. A property called 'name' is separate from the
    // object's name.
    CheckCalls({
        {"SetVector(h, 'v', 1, 2, 3)", ""},
        {"GetString(h, 'v')", "1.000000 2.000000 3.000000"},
        {"GetVector(h, 'v')", "1.0,2.0,3.0"},
        {"SetVector(h, 'name', -0.5)", ""},
        {"GetName(h)", "crate"},
        {"GetVector(h, 'name')", "-0.5,0.0,0.0"},
        {"SetVector(h)", ""},
        {"GetVector(h)", "0.0,0.0,0.0"},
        {"SetString(h, 'partial', '4 five 6')", ""},
        {"GetVector(h, 'partial')", "4.0,0.0,0.0"},
        {"GetVector(h, 'never')", "0.0,0.0,0.0"},
        {"SetVector(stale, 'v', 1)", ""},
        {"GetVector(stale, 'v')", ""},
        {"SetVector(h, 'v', nil)", "error"},
        {"GetVector(h, {})", "error"},
    });
    // Large values make long texts and come back whole.
    Lua("SetVector(h, 'big', 1e30, -1e30, 1 / 0) bx, by, bz = GetVector(h, 'big')");
    EXPECT_FLOAT_EQ(static_cast<float>(LuaNumber("bx")), 1e30f);
    EXPECT_FLOAT_EQ(static_cast<float>(LuaNumber("by")), -1e30f);
    // With six decimals 1e30 takes 38 characters, so the first two components alone pass 64.
    EXPECT_GT(objects[0]->GetProperty("big").size(), 64u);
}

TEST_F(ScriptPropertyFunctionsTest, MoveBodyAgainstStaticContacts)
{
    EXPECT_EQ(Call("MoveBody(1, 2, 3, 4)"), "2.0,3.0,4.0,0,0,0");
    MakeObjects();
    EXPECT_EQ(Call("MoveBody(1, 2, 3, 4, 2, 2, 4)"), "2.0,3.0,4.0,0,0,0");
    auto* source = new ContactSource();
    source->contacts = {Contact(Vec3(0.0f, 1.0f, 0.0f), 2.0f), Contact(Vec3(-1.0f, 0.0f, 0.0f), 1.0f)};
    scene->InsertObject(source, level, true);
    level->FlushPendingObjects(scene.get());
    level->AddStaticObject(source);
    // Each contact shifts the position along its normal by depth times the last argument: with
    // 0.5, depth 1 gives -0.5 in x and depth 2 gives 1.0 in y. Left out, the factor is 0.125,
    // hence -0.125 and 0.25.
    CheckCalls({
        {"MoveBody(1, 0, 0, 0, -1, 0, 0, 0.5)", "-0.5,1.0,0.0,1,1,1"},
        {"MoveBody(1, 0, 0, 0, -1, 0, 0)", "-0.125,0.25,0.0,1,1,1"},
        {"MoveBody(nil)", "error"},
        {"MoveBody(1, 'x')", "error"},
    });
    // Moving away from the wall does not count it.
    source->contacts = {Contact(Vec3(1.0f, 0.0f, 0.0f), 1.0f)};
    EXPECT_EQ(Call("MoveBody(1, 0, 0, 0, -1, 0, 0, 1)"), "1.0,0.0,0.0,1,0,0");
    // Only the start of the answer is compared: a NaN in the motion must not spread into the
    // position.
    EXPECT_EQ(Call("MoveBody(1, 0, 0, 0, 0 / 0, 0, 0, 1)").substr(0, 4), "1.0,");
}

TEST_F(ScriptPropertyFunctionsTest, HitDepthIsReadOnce)
{
    MakeObjects();
    auto* body = new ProbeAssembly();
    auto* partner = new ProbeAssembly();
    for (CSceneObject* object : {static_cast<CSceneObject*>(body), static_cast<CSceneObject*>(partner)})
        scene->InsertObject(object, level, true);
    // The new assemblies are pending until this flush, which comes before their handles are given
    // to the script.
    level->FlushPendingObjects(scene.get());
    SetHandle("b", body);
    SetHandle("p", partner);
    body->Part().hitPoint = Vec3(1.0f, 2.0f, 3.0f);
    body->Part().hitDepth = 0.5f;
    // The first GetHitDepth returns 0.5 and resets the depth, so the second reads 0.0 while the
    // hit point stays. Objects that are no assembly give no result.
    CheckCalls({
        {"GetSpeed(b)", "0.0,0.0,0.0,0.0"},
        {"GetSpeed(h)", ""},
        {"GetSpeed(stale)", ""},
        {"GetSpeed(nil)", "error"},
        {"GetHitDepth(b)", "1.0,2.0,3.0,0.5,0,0,0,0"},
        {"GetHitDepth(b)", "1.0,2.0,3.0,0.0,0,0,0,0"},
        {"GetHitDepth(m1)", ""},
        {"GetHitDepth(stale)", ""},
        {"GetHitDepth('b')", "error"},
    });
    body->Part().hitPartner = partner;
    // The reads above left the depth at 0, so it is set again.
    body->Part().hitDepth = 0.25f;
    Lua("x, y, z, depth, who, speed, facing, last = GetHitDepth(b)");
    EXPECT_EQ(LuaNumber("depth"), 0.25);
    EXPECT_EQ(LuaNumber("who"), LuaNumber("p"));
    EXPECT_EQ(LuaNumber("speed"), 0.0);
    // A partner that left the level is not reported.
    Lua("Destroy(p)");
    // Destroy only queues the removal, so the partner leaves the level here. The part still points
    // to it, yet the answer must name 0.
    level->FlushPendingObjects(scene.get());
    EXPECT_EQ(Call("GetHitDepth(b)"), "1.0,2.0,3.0,0.0,0,0,0,0");
}

TEST_F(ScriptPropertyFunctionsTest, ScreenRectanglesTakeTheClip)
{
    MakeDevice(200, 100);
    std::vector<OverlayRect>& items = scene->GetGUIManager()->GetOverlayItems();
    // This is a reference to the manager's own list, so rectangles drawn by the calls below show
    // up in it directly.
    items.clear();
    CheckCalls({
        {"ScrClip(5, 6, 7, 8)", ""},
        {"ScrRect('#hello', 10.7, 20, 30, 40, 0, 255, 0, 16, 128, 0.5, 0, 2, 3, 1.5)", ""},
        {"ScrRect('#hello')", ""},
        {"ScrRect()", ""},
        {"ScrRect(nil)", "error"},
        {"ScrRect('x', {})", "error"},
        {"ScrRect('x', 0 / 0, 1e300, -1e300)", ""},
        {"ScrClip()", ""},
    });
    // Of the six ScrRect calls, the two that raise an error add nothing.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, "#hello");
    EXPECT_EQ(items[0].x, 10);
    EXPECT_EQ(items[0].w, 30);
    EXPECT_EQ(items[0].blend, 0);
    // The bytes are alpha, red, green, blue: 128, 255, 0 and 16 become 80, FF, 00 and 10.
    EXPECT_EQ(items[0].color, 0x80FF0010u);
    EXPECT_EQ(items[0].textureRight, 2.0f);
    EXPECT_EQ(items[0].angle, 1.5f);
    EXPECT_EQ(items[0].clip.x, 5);
    EXPECT_EQ(items[0].clip.h, 8);
    EXPECT_EQ(items[1].name, "#hello");
    // Called without arguments, ScrRect covers the whole 200 by 100 device in opaque white.
    EXPECT_EQ(items[2].w, 200);
    EXPECT_EQ(items[2].h, 100);
    EXPECT_EQ(items[2].blend, 1);
    EXPECT_EQ(items[2].color, 0xFFFFFFFFu);
    EXPECT_EQ(items[3].x, 0);
    items.clear();
    // The clip rectangle outlives the call that set it, so it is put back along with the emptied
    // list.
    ScreenClipRect() = GUIRect();
}
