// Templates, animation and appearance from scripts.
#include "ModelScriptTestSupport.h"
#include "render/PMTemplate.h"

namespace {

using AppearanceFunctionsTest = ModelScriptTest;

} // namespace

// The rows share one model and run in order, so each getter answers for the setters above it. A
// search that fails gives -1, and setting an animation by an unknown name stores that -1, which
// then reads as an empty name and 0 frames. Leaving the name out picks animation 0, here "idle"
// with 3 frames.
TEST_F(AppearanceFunctionsTest, TemplatesAndAnimations)
{
    // SetFrame moves the old frame into the previous one: after 1.5 the pair is 1.5 and 0, and
    // after the call without a number it is 0 and 1.5. SetAnimationByID keeps the number it is
    // given, so 5 reads back as 5.
    CheckCalls({
        {"GetTemplate(t)", "models\\crate"},
        {"GetTemplate(m1)", ""},
        {"FindAnimation(t, 'nothing')", "-1"},
        {"SetAnimation(t, 'nothing')", ""},
        {"GetAnimationID(t)", "-1"},
        {"GetAnimation(t)", ""},
        {"GetNumberOfFrames(t)", "0"},
        {"SetAnimation(t)", ""},
        {"GetAnimationID(t)", "0"},
        {"GetAnimation(t)", "idle"},
        {"GetNumberOfFrames(t)", "3"},
        {"FindAnimation(t)", "0"},
        {"SetAnimationByID(t, 5)", ""},
        {"GetAnimationID(t)", "5"},
        {"SetAnimationByID(t)", ""},
        {"GetAnimationID(t)", "0"},
        {"SetFrame(t, 1.5)", ""},
        {"GetFrame(t)", "1.5"},
        {"GetPrevFrame(t)", "0"},
        {"SetFrame(t)", ""},
        {"GetFrame(t)", "0"},
        {"GetPrevFrame(t)", "1.5"},
    });

    // Kept to compare by pointer: a load that fails must leave this very template on the model and
    // put a line in the log.
    CPMTemplate* crate = model->GetTemplate();
    Lua("SetTemplate(t, 'models\\\\nothing')");
    EXPECT_EQ(model->GetTemplate(), crate);
    EXPECT_NE(NewLog().find("Can't load template"), std::string::npos);
    Lua("SetTemplate(t, 'models\\\\box')");
    CPMTemplate* box = model->GetTemplate();
    EXPECT_EQ(box->GetName(), "models\\box");
    // The same name in other letters keeps the template.
    Lua("SetTemplate(t, 'MODELS\\\\BOX')");
    EXPECT_EQ(model->GetTemplate(), box);
}

TEST_F(AppearanceFunctionsTest, ColoursAndSwitches)
{
    // The fourth colour number is the alpha and lands in the top byte: 1, 2, 3, 4 becomes
    // 0x04010203. Without it the alpha is 255, so 10, 20, 30 becomes 0xFF0A141E.
    Lua("SetColor(t, 1, 2, 3, 4) SetColor(p, 10, 20, 30) SetSkin(t, 2) SetLODThresold(m1, 2.5) "
        "SetClipFactor(t, 3) GenNormals(t, 0.5) DispCaust(t, 0.5) DispRefl(p, 0) UseStaticBuffers(t, 1) "
        "DispBump(t, 1) EnableClipDistance(t, 0) SetReflectivity(t, 1, 2, 3) SetRoadNetwork(t, m1)");
    EXPECT_EQ(model->GetColor(), 0x04010203u);
    EXPECT_EQ(source->GetColor(), 0xFF0A141Eu);
    EXPECT_EQ(model->GetSkin(), 2);
    EXPECT_FLOAT_EQ(m1->GetLodThreshold(), 2.5f);
    EXPECT_FLOAT_EQ(model->GetClipFactor(), 3.0f);
    EXPECT_TRUE(model->GetGenNormals());
    EXPECT_TRUE(model->GetCaustics());
    EXPECT_FALSE(source->GetDrawInReflections());
    // Static buffers and bump mapping are read back from the template, not from the model the
    // script named.
    EXPECT_TRUE(model->GetTemplate()->IsUsingStaticBuffers());
    EXPECT_TRUE(model->GetTemplate()->IsBumpMapping());
    EXPECT_FALSE(model->IsClipDistanceEnabled());
    EXPECT_EQ(Call("GetLODThresold(m1)"), "2.5");

    // Switches take any number but 0 as on, 0.5 included; colours default to white.
    Lua("SetColor(t) EnableClipDistance(t) SetClipFactor(t) DispRefl(t, 0)");
    EXPECT_EQ(model->GetColor(), 0xFFFFFFFFu);
    EXPECT_TRUE(model->IsClipDistanceEnabled());
    EXPECT_FLOAT_EQ(model->GetClipFactor(), 1.0f);
    EXPECT_FALSE(model->GetReflection());
    // A missing number does not mean the same for every switch: GenNormals without one turns off,
    // while EnableClipDistance without one turned on above.
    Lua("DispRefl(t, 0.5) GenNormals(t)");
    EXPECT_TRUE(model->GetReflection());
    EXPECT_FALSE(model->GetGenNormals());
}

TEST_F(AppearanceFunctionsTest, VertexShaderKinds)
{
    // The rows work on one template, so the deformer count is a running total and the interval
    // carries over from row to row.
    struct Row {
        const char* call;
        std::size_t deformers;
        int32_t interval;
    };
    // Read before the first call, because the two sine wave rows must leave the interval as the
    // template had it. TimeOut then sets it to 3 without adding a deformer. Kinds match in any
    // letter case, and 'wings' is added even with text that is no number.
    const int32_t interval = model->GetTemplate()->GetDeformerInterval();
    const Row rows[] = {
        {"VertexShader(t, 'sinewave', '1', '2', '1', 'f')", 1, interval},
        {"VertexShader(t, 'SineWave', '3', '4', '0', 'g')", 1, interval}, // one of a kind: refused
        {"VertexShader(t, 'TimeOut', 3)", 1, 3},
        {"VertexShader(t, 'FIN', '1', '2', '3', 'f')", 2, 3},
        {"VertexShader(t, 'Twist', '1', '2', 'f')", 3, 3},
        {"VertexShader(t, 'wings', 'x', '', 'f')", 4, 3},
        {"VertexShader(t, 'Ripple', '1')", 4, 3},
        {"VertexShader(t)", 4, 3},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Call(row.call), "") << row.call;
        EXPECT_EQ(model->GetTemplate()->GetDeformers().size(), row.deformers) << row.call;
        EXPECT_EQ(model->GetTemplate()->GetDeformerInterval(), row.interval) << row.call;
    }
}

TEST_F(AppearanceFunctionsTest, BadArgumentsChangeNothing)
{
    CheckBadHandles({"GetTemplate", "GetAnimationID", "GetAnimation", "FindAnimation", "GetFrame", "GetPrevFrame",
                     "GetNumberOfFrames", "GetLODThresold"});
    CheckBadHandles({"SetTemplate", "SetAnimation", "SetAnimationByID", "SetFrame", "SetColor", "SetSkin",
                     "SetReflectivity", "SetRoadNetwork", "SetLODThresold", "EnableClipDistance", "SetClipFactor",
                     "GenNormals", "UseStaticBuffers", "DispCaust", "DispRefl", "DispBump", "VertexShader"});
    // A table, nil or a word that is no number stops the call with an error. 0/0 is still a number
    // to Lua, so those calls run through.
    CheckCalls({
        {"SetFrame(t, 'x')", "error"},
        {"SetColor(t, {})", "error"},
        {"SetAnimation(t, {})", "error"},
        {"VertexShader(t, {})", "error"},
        {"DispRefl(t, nil)", "error"},
        {"SetFrame(t, 0/0)", ""},
        {"SetColor(t, 0/0, 300, -5)", ""},
    });
    // Left by the last row: the NaN red becomes 0, green 300 is held to 255, blue -5 is raised to
    // 0 and the missing alpha is 255.
    EXPECT_EQ(model->GetColor(), 0xFF00FF00u);
}
