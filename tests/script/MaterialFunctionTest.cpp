/*
 * Runs Material calls as Lua text and reads the material descriptions they leave in the scene. A
 * call names a description, then a keyword, then the values; field keywords write into the
 * description of that name, while "=", "reset" and "clear" copy, restore or remove whole
 * descriptions. The tests look at the result through the scene's lookup, which takes the name
 * exactly as spelled. An error ends the Lua chunk it happens in, so calls that share one chunk
 * depend on the calls before them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/MaterialDesc.h"
#include "ScriptTestSupport.h"

namespace {

class MaterialFunctionTest : public SceneTest {
protected:
    // Gives the live description, not a copy, so a pointer fetched once shows the effect of later
    // calls. It is null when the name is unknown, and a pointer from before a "clear" must not be
    // used again.
    MaterialDesc* Find(const char* name) { return scene->FindMaterial(name); }
};

} // namespace

TEST_F(MaterialFunctionTest, NamesAreLowerCasedButCopySourcesAreTakenAsWritten)
{
    Lua("Material('Marble', 'DIFFUSE', 0.5, 0.25, 2, 1)");
    ASSERT_NE(Find("marble"), nullptr);
    EXPECT_EQ(Find("Marble"), nullptr);
    EXPECT_EQ(Find("marble")->diffuse.b, 2.0f); // colours are stored unchanged

    // The target name is lower-cased on its way in, but the source is looked up as written, and
    // the description is stored as "marble".
    Lua("Material('copy', '=', 'Marble')");
    EXPECT_EQ(Find("copy"), nullptr); // the capitalised source finds nothing, nothing is made
    Lua("Material('copy', '=', 'marble')");
    ASSERT_NE(Find("copy"), nullptr);
    EXPECT_EQ(Find("copy")->diffuse.g, 0.25f);
    Lua("Material('copy', '=', 'copy')"); // onto itself: unchanged
    EXPECT_EQ(Find("copy")->diffuse.g, 0.25f);

    // A keyword outside the table makes nothing; an empty name does nothing.
    Lua("Material('ghost', 'shininess', 3)");
    EXPECT_EQ(Find("ghost"), nullptr);
    Lua("Material('', 'power', 3)");
    EXPECT_EQ(Find(""), nullptr);
}

TEST_F(MaterialFunctionTest, EveryFieldKeyword)
{
    Lua("Material('m', 'ambient', 0.1, 0.2, 0.3, 0.4)\n"
        "Material('m', 'specular', 1, 0, 0, 1)\n"
        "Material('m', 'emissive', 0, 1, 0, 1)\n"
        "Material('m', 'illumination', 0, 0, 1, 0.5)\n"
        "Material('m', 'power', 12.5)\n"
        "Material('m', 'mipmaplodbias', -0.5)\n"
        "Material('m', 'maxmiplevel', 3.9)\n"
        "Material('m', 'mixmode', 'ADD')\n"
        "Material('m', 'receiveshadow', 'yes')\n"
        "Material('m', 'envmapcolor', 2, -1, 0.5, 1)\n");
    const MaterialDesc* m = Find("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ambient.g, 0.2f);
    EXPECT_EQ(m->specular.r, 1.0f);
    EXPECT_EQ(m->emissive.g, 1.0f);
    EXPECT_EQ(m->illumination.a, 0.5f);
    EXPECT_EQ(m->power, 12.5f);
    EXPECT_EQ(m->mipmaplodbias, -0.5f);
    // Truncated, not rounded: 3.9 becomes 3.
    EXPECT_EQ(m->maxmiplevel, 3);
    // Mode words are matched in any case: "ADD" is stored as 1, and "blend" below as 0.
    EXPECT_EQ(m->mixmode, 1);
    EXPECT_EQ(m->receiveshadow, 1);
    // Clamped to 0..1 and truncated: alpha 255, red 255, green 0, blue 127.
    EXPECT_EQ(m->envmapcolor, 0xFFFF007Fu);

    Lua("Material('m', 'mixmode', 'blend')");
    EXPECT_EQ(m->mixmode, 0);
    Lua("Material('m', 'mixmode', 'multiply')");
    EXPECT_EQ(m->mixmode, 0);
}

TEST_F(MaterialFunctionTest, BooleanWords)
{
    // An expected value of -1 marks a word that is not understood and must leave the field as it
    // was.
    struct Case {
        const char* word;
        int expected;
    };
    const Case cases[] = {{"YES", 1}, {"no", 0}, {"True", 1}, {"false", 0}, {"1", 1}, {"0", 0}, {"maybe", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Each word runs against both starting values, so a word that writes nothing cannot pass
        // by luck: "maybe" has to leave 0 as 0 and 1 as 1.
        for (uint8_t start : {0, 1}) {
            scene->GetOrCreateMaterial("lamp")->autolight = start;
            Lua(std::string("Material('lamp', 'autolight', '") + c.word + "')");
            EXPECT_EQ(Find("lamp")->autolight, c.expected < 0 ? start : c.expected);
        }
    }
}

TEST_F(MaterialFunctionTest, ClearAndReset)
{
    // An empty map name is enough to create the description, so "b" exists from here on without
    // any texture.
    Lua("Material('a', 'power', 5)\nMaterial('b', 'paintmapname', '')\nMaterial('a', 'reflectmapname', '')");
    MaterialDesc* a = Find("a");
    ASSERT_NE(a, nullptr);
    // Set directly, because going through the script would try to load textures of these names and
    // clear the names that fail.
    a->reflectmapname = "kept";
    a->illumination = {1, 1, 1, 1};
    a->envmapname = "gone";
    a->envmapcolor = 0x12345678u;
    Lua("Material('a', 'reset')");
    EXPECT_EQ(a->power, 0.0f);
    // A reset is partial: power goes to 0, the environment map name is emptied and its colour
    // returns to white, while the reflection map name and the illumination survive.
    EXPECT_EQ(a->envmapname, "");
    EXPECT_EQ(a->envmapcolor, 0xFFFFFFFFu);
    EXPECT_EQ(a->reflectmapname, "kept");
    EXPECT_EQ(a->illumination.r, 1.0f);

    a->power = 7;
    Find("b")->power = 9;
    Lua("Material('', 'reset')"); // every description
    EXPECT_EQ(a->power, 0.0f);
    EXPECT_EQ(Find("b")->power, 0.0f);

    Lua("Material('a', 'clear')"); // with a name: nothing
    EXPECT_NE(Find("a"), nullptr);
    Lua("Material('', 'clear')");
    // Looked up afresh, since `a` pointed at a description that the clear has removed.
    EXPECT_EQ(Find("a"), nullptr);
    EXPECT_EQ(Find("b"), nullptr);
}

TEST_F(MaterialFunctionTest, MapNamesLoadTheirTexturesOrAreCleared)
{
    std::filesystem::create_directories(dir.Path() / "Textures");
    // The content is no image at all. Being able to read the file is enough here for the texture
    // to be registered, under its name without folder or extension.
    std::ofstream(dir.Path() / "Textures" / "chrome.tga", std::ios::binary) << "bytes";
    Lua("Material('car', 'envmapname', 'chrome')\n"
        "Material('car', 'reflectmapname', 'missing')\n"
        "Material('car', 'paintmapname', 'chrome')\n");
    const MaterialDesc* car = Find("car");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->envmapname, "chrome");
    EXPECT_EQ(car->paintmapname, "chrome");
    EXPECT_EQ(car->reflectmapname, ""); // failed to load: not looked for again
    EXPECT_NE(scene->FindTexture("chrome"), nullptr);
    EXPECT_EQ(scene->FindTexture("missing"), nullptr);
}

TEST_F(MaterialFunctionTest, AMissingValueIsAScriptErrorAndEarlierFieldsStay)
{
    MarkLog();
    // The second call lacks two numbers and ends the chunk, so the third never runs.
    Lua("Material('m', 'power', 4)\nMaterial('m', 'diffuse', 1, 2)\nMaterial('m', 'power', 8)");
    ASSERT_NE(Find("m"), nullptr);
    EXPECT_EQ(Find("m")->power, 4.0f); // the chunk ended at the error
    // The values that were given are not stored either: red stays 0 although a 1 was passed.
    EXPECT_EQ(Find("m")->diffuse.r, 0.0f);
    EXPECT_NE(NewLog().find("number expected"), std::string::npos);
    // Separate chunks, so an error in the first cannot keep the second from running.
    Lua("Material('m')");
    Lua("Material()");
    EXPECT_EQ(Find("m")->power, 4.0f);
}
