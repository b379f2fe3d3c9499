/*
 * Exercises the tables a qimScene keeps for textures, materials and level objects: how a name is
 * looked up, which file wins, who owns what is registered, and what InitializeContent sets up.
 * Files are written into the fixture's work directory and found through relative paths, loose or
 * inside a pack. Ownership is checked by counting deletions and by using replaced objects
 * afterwards. Level objects are queued first and take effect at FlushPendingObjects. One test
 * fills the tables from a second thread while the main thread reads them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ArchiveTestFiles.h"
#include "core/PackStream.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "scene/LoadedLevel.h"
#include "SceneTestSupport.h"

namespace {

// Texture files are only read here, never decoded: any bytes will do.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    archive_test::WriteFile(path, bytes);
}

// Archive indexes outlive a single scene, so they are reset on both sides of a test: before it, so
// that no earlier pack is found, and after it, so that this test's packs do not reach the next.
// The scene is dropped before the second reset.
class ResourceTablesTest : public SceneTest {
protected:
    void SetUp() override { ResetArchiveIndexes(); }
    void TearDown() override
    {
        DropScene();
        ResetArchiveIndexes();
    }
};

// Counts its own deletion.
class Counted : public CSceneObject {
public:
    explicit Counted(int* deletions) : m_deletions(deletions) {}
    // Writes through the pointer it was given, so the counter has to outlive the object, including
    // objects that a level deletes later.
    ~Counted() override { ++*m_deletions; }

private:
    int* m_deletions;
};

} // namespace

TEST_F(ResourceTablesTest, TextureNamesAreLoadedOnceWhateverTheDirectory)
{
    WriteBytes(Dir().Path() / "Textures" / "Wood.tga", "tga bytes");
    qimScene& scene = Scene();
    EXPECT_FALSE(scene.LoadTexture(".\\Textures\\", "", -1));
    ASSERT_TRUE(scene.LoadTexture(".\\Textures\\", "Wood", -1));
    qimTexture* wood = scene.FindTexture("Wood");
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wood->GetBytes()), wood->GetByteCount()), "tga bytes");
    EXPECT_EQ(wood->GetDirectory(), ".\\Textures\\");

    // Cached: another directory, and the file gone, still answer true with the same texture.
    std::filesystem::remove(Dir().Path() / "Textures" / "Wood.tga");
    EXPECT_TRUE(scene.LoadTexture(".\\Elsewhere\\", "Wood", 1));
    EXPECT_EQ(scene.FindTexture("Wood"), wood);

    // Missing: false and no entry, and said in the log once however often it is asked for.
    EXPECT_FALSE(scene.LoadTexture(".\\Textures\\", "Stone", -1));
    EXPECT_EQ(scene.FindTexture("Stone"), nullptr);
    EXPECT_FALSE(scene.LoadTexture(".\\Textures\\", "Stone", -1));
    const std::string log = Dir().Read("log.txt");
    // The message names the texture without an extension, since several extensions are tried for
    // one name.
    const std::string line = "Engine: texture .\\Textures\\Stone not found";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    // The second search starts one character past the first hit, so npos means the line occurs
    // exactly once.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
    // The key is the name as given, without the directory.
    EXPECT_EQ(scene.FindTexture(".\\Textures\\Wood"), nullptr);
}

TEST_F(ResourceTablesTest, ExtensionsAreTriedInOrderLooseThenArchived)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> loose; // name -> bytes ("<dir>" makes a folder)
        std::vector<std::pair<std::string, std::string>> packed;
        std::string expected; // bytes found, "" for none
    };
    // In the "<dir>" row a folder named a.dds stands where the loose file would be. It ends the
    // search for dds without a look at the packed copy; tga, bmp and png are absent, so jpg is the
    // result. The empty a.dds in the row after it behaves the same way, and tga is found.
    const Case cases[] = {
        {"a packed DDS beats a loose TGA", {{"t/a.tga", "loose tga"}}, {{"t\\a.dds", "packed dds"}}, "packed dds"},
        {"a loose DDS beats a packed DDS", {{"t/a.dds", "loose dds"}}, {{"t\\a.dds", "packed dds"}}, "loose dds"},
        {"order dds tga bmp png jpg dib", {{"t/a.dib", "dib"}, {"t/a.png", "png"}, {"t/a.jpg", "jpg"}}, {}, "png"},
        {"bmp before png", {{"t/a.png", "png"}}, {{"t\\a.bmp", "bmp"}}, "bmp"},
        {"a loose file that opens but cannot be read hides the archive's copy",
         {{"t/a.dds", "<dir>"}, {"t/a.jpg", "jpg"}},
         {{"t\\a.dds", "packed dds"}},
         "jpg"},
        {"an empty loose file counts as unreadable", {{"t/a.dds", ""}, {"t/a.tga", "tga"}}, {{"t\\a.dds", "x"}}, "tga"},
        {"letter case of the folder does not matter", {{"T/A.TGA", "upper"}}, {}, "upper"},
        {"nothing", {{"t/a.gif", "gif"}}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own folder and a fresh archive index, so neither loose files nor a
        // data.pak from an earlier row can answer for this one.
        ScopedWorkDir folder;
        ResetArchiveIndexes();
        for (const auto& [name, bytes] : c.loose) {
            if (bytes == "<dir>")
                std::filesystem::create_directories(folder.Path() / name);
            else
                WriteBytes(folder.Path() / name, bytes);
        }
        if (!c.packed.empty())
            archive_test::MakePack((folder.Path() / "data.pak").string(), c.packed);
        // Built directly instead of through the scene, whose table would return the texture cached
        // under "a" from the first row.
        qimTexture texture("t\\", "a", -1);
        const std::string found = texture.IsEmpty() ? std::string()
                                                    : std::string(reinterpret_cast<const char*>(texture.GetBytes()),
                                                                  texture.GetByteCount());
        EXPECT_EQ(found, c.expected);
    }
    ResetArchiveIndexes();
}

TEST_F(ResourceTablesTest, RegisteringReplacesWithoutDeleting)
{
    qimScene& scene = Scene();
    qimTexture* first = qimTexture::FromPixels("tile", 1, 1, 4, nullptr, gfx::Format::A8R8G8B8,
                                               gfx::Format::A8R8G8B8, 1);
    qimTexture* second = qimTexture::FromPixels("tile", 1, 1, 4, nullptr, gfx::Format::A8R8G8B8,
                                                gfx::Format::A8R8G8B8, 1);
    EXPECT_TRUE(scene.RegisterTexture(first));
    EXPECT_TRUE(scene.RegisterTexture(second));
    // Registering the pointer already in the table must not put it aside as a replaced texture as
    // well, or the scene would delete it twice.
    EXPECT_TRUE(scene.RegisterTexture(second));
    EXPECT_EQ(scene.FindTexture("tile"), second);
    // The first is still alive for whoever holds it (ASan would see a use after free).
    EXPECT_EQ(first->GetName(), "tile");
    EXPECT_FALSE(scene.RegisterTexture(nullptr));
    // Both go with the scene, once each.
}

// The loader adds 2000 textures and materials while the main thread keeps looking up a sample of
// them. Problems are only counted while the loader runs. A failed ASSERT would return from the
// test and destroy a joinable std::thread, which ends the whole program, so the expectations wait
// until after the join.
TEST_F(ResourceTablesTest, LoaderThreadRegistersWhileTheMainThreadLooksUp)
{
    qimScene& scene = Scene();
    constexpr int kCount = 2000;
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < kCount; ++i) {
            scene.RegisterTexture(qimTexture::FromPixels("t" + std::to_string(i), 1, 1, 4, nullptr,
                                                         gfx::Format::A8R8G8B8, gfx::Format::A8R8G8B8, 1));
            scene.GetOrCreateMaterial("m" + std::to_string(i));
        }
        // Set after the last registration; the main thread's loop checks it at the end of a pass,
        // so at least one pass is made even if the loader finishes first.
        done = true;
    });
    // What the main thread sees meanwhile: an entry, once found, stays and stays the
    // same object, and a texture carries the name it was found by.
    std::vector<qimTexture*> textures(kCount, nullptr);
    std::vector<MaterialDesc*> materials(kCount, nullptr);
    int lost = 0;
    int changed = 0;
    int misnamed = 0;
    // Compares one lookup with what was seen for that name before. Null after an earlier hit
    // counts as lost, a different pointer as changed; null before the first hit is normal, because
    // the loader may not have got there yet.
    auto note = [&](auto* found, auto*& first) {
        if (!found) {
            lost += first != nullptr;
            return;
        }
        changed += first && found != first;
        first = found;
    };
    do {
        // A step of 97 samples 21 names per pass, 0 to 1940, which keeps passes short and lookups
        // frequent while the tables grow.
        for (int i = 0; i < kCount; i += 97) {
            const std::string name = "t" + std::to_string(i);
            qimTexture* texture = scene.FindTexture(name);
            // Reading the name at once checks that a texture is complete by the time it can be
            // found.
            misnamed += texture && texture->GetName() != name;
            note(texture, textures[i]);
            note(scene.FindMaterial("m" + std::to_string(i)), materials[i]);
        }
    } while (!done);
    loader.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(misnamed, 0);
    // With the loader joined, every name has to be present. The arrays still hold null for names
    // that were not sampled or not found in time, hence the test before comparing.
    for (int i = 0; i < kCount; ++i) {
        qimTexture* texture = scene.FindTexture("t" + std::to_string(i));
        MaterialDesc* material = scene.FindMaterial("m" + std::to_string(i));
        ASSERT_NE(texture, nullptr) << i;
        ASSERT_NE(material, nullptr) << i;
        EXPECT_TRUE(!textures[i] || textures[i] == texture) << i;
        EXPECT_TRUE(!materials[i] || materials[i] == material) << i;
    }
}

TEST_F(ResourceTablesTest, LevelMaterialsKeepTheFirstOfANameAndFindTheirDescription)
{
    qimScene& scene = Scene();
    scene.LoadEmptyLevel("arena");
    CLoadedLevel* level = scene.FindLevel("arena");
    ASSERT_NE(level, nullptr);
    MaterialDesc* brick = scene.GetOrCreateMaterial("brick");
    // Has to exist before the materials are added: "Unknown" has no description of its own and
    // falls back to this one.
    MaterialDesc* fallback = scene.GetOrCreateMaterial("default");

    auto* first = new CMaterial();
    first->SetStage(CMaterial::kStageBase, "Brick", nullptr);
    auto* second = new CMaterial();
    auto* plain = new CMaterial();
    plain->SetStage(CMaterial::kStageBase, "Unknown", nullptr);

    // An empty level already has objects of its own, such as its water, so positions are counted
    // from here.
    const int32_t before = level->GetObjectCount();
    EXPECT_TRUE(scene.AddLevelMaterial(first, level, "wall"));
    EXPECT_FALSE(scene.AddLevelMaterial(second, level, "wall"));
    EXPECT_TRUE(scene.AddLevelMaterial(plain, level, "floor"));
    EXPECT_EQ(first->GetMaterialDesc(), brick); // by the lower-cased base name
    EXPECT_EQ(plain->GetMaterialDesc(), fallback);
    // The refused material was left untouched, without even a description. It still belongs to the
    // caller, which is why the test deletes it at the end.
    EXPECT_EQ(second->GetMaterialDesc(), nullptr);
    ASSERT_EQ(level->GetMaterialCount(), 2);
    EXPECT_EQ(level->GetMaterialValue("wall"), first);
    EXPECT_EQ(level->FindMaterialIndex("floor"), 1);

    // Queued as owned objects; the refused one is not.
    level->FlushPendingObjects(&scene);
    ASSERT_EQ(level->GetObjectCount(), before + 2);
    EXPECT_EQ(level->GetObject(before), first);
    EXPECT_TRUE(level->IsOwned(before));
    EXPECT_EQ(level->GetObject(before + 1), plain);
    delete second;
}

// The name holds two 16-bit halves in hex, and higher bits are cut off: 0x12345 becomes 2345, so
// (0x12, 0x12345) gives 00122345. Negative numbers keep their low 16 bits, so -1 becomes FFFF. Two
// indexes that differ only above bit 15 therefore share a name.
TEST_F(ResourceTablesTest, LightmapMaterialNames)
{
    EXPECT_EQ(qimScene::GetLightmapMaterialName(0, 0), "Mtl-lmap#00000000");
    EXPECT_EQ(qimScene::GetLightmapMaterialName(3, 0xFFFF), "Mtl-lmap#0003FFFF");
    EXPECT_EQ(qimScene::GetLightmapMaterialName(0x12, 0x12345), "Mtl-lmap#00122345");
    EXPECT_EQ(qimScene::GetLightmapMaterialName(0x8001, 7), "Mtl-lmap#80010007");
    EXPECT_EQ(qimScene::GetLightmapMaterialName(-1, -1), "Mtl-lmap#FFFFFFFF");
}

// The last argument of RemoveObject decides the fate of the object: 0 follows the ownership given
// at insertion, 1 deletes, 2 takes it out of the list and leaves it alive, 3 leaves it where it
// is. False means that the object is not in the level's list.
TEST_F(ResourceTablesTest, RemoveObjectModes)
{
    qimScene& scene = Scene();
    scene.LoadEmptyLevel("arena");
    CLoadedLevel* level = scene.FindLevel("arena");
    int deletions = 0;
    auto* owned = new Counted(&deletions);
    auto* kept = new Counted(&deletions);
    auto* spared = new Counted(&deletions);
    auto* odd = new Counted(&deletions);
    // Never inserted, so the lookup has to fail. It is declared after the counter and so destroyed
    // before it, which keeps its own count valid.
    Counted outsider(&deletions);
    const int32_t before = level->GetObjectCount();
    scene.InsertObject(owned, level, true);
    scene.InsertObject(kept, level, false);
    scene.InsertObject(spared, level, true);
    scene.InsertObject(odd, level, true);
    level->FlushPendingObjects(&scene);

    EXPECT_FALSE(scene.RemoveObject(&outsider, level, 0));
    EXPECT_TRUE(scene.RemoveObject(owned, level, 0));  // its own flag: deleted
    EXPECT_TRUE(scene.RemoveObject(kept, level, 1));   // deleted whatever the list said
    EXPECT_TRUE(scene.RemoveObject(spared, level, 2)); // survives
    EXPECT_TRUE(scene.RemoveObject(odd, level, 3));    // nothing queued
    // A second removal in the same frame is harmless: the object is deleted once.
    EXPECT_TRUE(scene.RemoveObject(owned, level, 1));
    level->FlushPendingObjects(&scene);
    level->DeleteRemovedObjects();
    // Two deletions are owned and kept. Of the four inserted objects only odd is left in the list,
    // at the position where owned was first placed.
    EXPECT_EQ(deletions, 2);
    ASSERT_EQ(level->GetObjectCount(), before + 1);
    EXPECT_EQ(level->GetObject(before), odd);
    EXPECT_FALSE(scene.RemoveObject(spared, level, 0)); // gone from the list
    // Mode 2 hands the object back to the caller, although it was inserted as owned.
    delete spared;
    EXPECT_EQ(deletions, 3);
    // Dropped here and not left to TearDown: odd still points at the local counter, which is gone
    // by the time TearDown runs.
    DropScene(); // the level still owns the last one
    EXPECT_EQ(deletions, 4);
}

TEST_F(ResourceTablesTest, DefaultExistsAfterStartUpWithoutTheScript)
{
    qimScene& scene = Scene();
    scene.InitializeContent();
    const MaterialDesc* fallback = scene.FindMaterial("default");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->diffuse.r, 1.0f);
    EXPECT_EQ(fallback->diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(fallback->ambient.g, 0.15f);
    EXPECT_EQ(fallback->power, 0.0f);
    EXPECT_EQ(fallback->autolight, 0);
    EXPECT_EQ(scene.GetLevelController(), nullptr); // no game installed here
}

TEST_F(ResourceTablesTest, StartUpRunsTheMaterialsScriptAndMakesTheGameObject)
{
    std::filesystem::create_directories(Dir().Path() / "scripts");
    // The temporary stream is closed at the end of this statement, so the script is fully on disk
    // before InitializeContent reads it.
    std::ofstream(Dir().Path() / "scripts" / "Materials.lua")
        << "Material(\"Default\", \"diffuse\", 0.5, 0.25, 1, 1)\nMaterial(\"glass\", \"power\", 8)\n";
    // Static so that the lambda can write to it without a capture.
    static qimScene* madeFor = nullptr;
    qimScene::SetGameApplicationFactory([](qimScene* scene) -> CLevelController* {
        madeFor = scene;
        return nullptr;
    });
    qimScene& scene = Scene();
    scene.InitializeContent();
    // The factory belongs to the class, not to this scene; left in place it would run for later
    // tests too.
    qimScene::SetGameApplicationFactory(nullptr);
    EXPECT_EQ(madeFor, &scene);
    const MaterialDesc* fallback = scene.FindMaterial("default");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->diffuse.r, 0.5f); // the script's, not the built-in values
    // A script that defines "Default" replaces the built-in description as a whole: the ambient it
    // does not mention is 0, not the built-in 0.15. It is also found in lower case, as "default".
    EXPECT_EQ(fallback->ambient.r, 0.0f);
    ASSERT_NE(scene.FindMaterial("glass"), nullptr);
    EXPECT_EQ(scene.FindMaterial("glass")->power, 8.0f);
}

TEST_F(ResourceTablesTest, OurMaterialsScriptLoads)
{
    // Three steps up from tests/scene/ and the file name lead to the project root, so this test
    // needs the source tree where it was compiled.
    const std::filesystem::path source =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data" / "scripts" /
        "Materials.lua";
    ASSERT_TRUE(std::filesystem::exists(source)) << source;
    std::filesystem::create_directories(Dir().Path() / "scripts");
    std::filesystem::copy_file(source, Dir().Path() / "scripts" / "Materials.lua");
    qimScene& scene = Scene();
    scene.InitializeContent();
    const std::string log = Dir().Read("log.txt");
    EXPECT_NE(log.find("scripts\\Materials.lua: executed ok"), std::string::npos) << log;

    const MaterialDesc* fallback = scene.FindMaterial("default");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->diffuse.g, 1.0f);
    EXPECT_FLOAT_EQ(fallback->ambient.b, 0.15f);
    const MaterialDesc* water = scene.FindMaterial("water1");
    ASSERT_NE(water, nullptr);
    EXPECT_GT(water->power, 0.0f);
    ASSERT_NE(scene.FindMaterial("water2"), nullptr);
    // The variants are compared with their base material instead of fixed numbers, so tuning the
    // base in the script does not break the test.
    EXPECT_EQ(scene.FindMaterial("water2")->diffuse.r, water->diffuse.r);
    ASSERT_NE(scene.FindMaterial("board1"), nullptr);
    EXPECT_EQ(scene.FindMaterial("board1")->power, scene.FindMaterial("board")->power);
    EXPECT_EQ(scene.FindMaterial("smoke5")->mixmode, 1);
    EXPECT_FLOAT_EQ(scene.GetScriptHost()->GetLuaNumber("ERP"), 0.2f);
}
