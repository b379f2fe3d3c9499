// Vector maths.
#include "ScriptCallSupport.h"

namespace {

class ScriptVectorFunctionsTest : public ScriptCallTest {};

} // namespace

TEST_F(ScriptVectorFunctionsTest, CaseTable)
{
    // Missing arguments count as zero. Vector2Angle does not fold its angles into one turn: (-2,
    // 0, 0) gives 5 * pi / 2. A zero vector normalizes to straight up, and dividing by 0 leaves
    // the vector as it was. MirrorVector takes the normal first: (1, -1, 0) against (0, 1, 0) has
    // a dot product of -1, so twice the normal is added and (1, 1, 0) comes out. The last two rows
    // look for NaN, the one value that differs from itself, in the first result.
    CheckCalls({
        {"Vector2Angle(0, 5, 0.05)", "0.0"},
        {"math.abs(Vector2Angle(0, 0, 1) - 2 * math.pi) < 1e-6", "true"},
        {"math.abs(Vector2Angle(1, 0, 0) - 3 * math.pi / 2) < 1e-6", "true"},
        {"math.abs(Vector2Angle(-2, 0, 0) - 5 * math.pi / 2) < 1e-6", "true"},
        {"Vector2Angle()", "0.0"},
        {"Normalize(0, 0, 0)", "0.0,1.0,0.0"},
        {"Normalize(0, 0, -4)", "0.0,0.0,-1.0"},
        {"Normalize()", "0.0,1.0,0.0"},
        {"AddVectors(1, 2, 3, 4, 5, 6)", "5.0,7.0,9.0"},
        {"SubVectors(1, 2, 3, 4, 5, 6)", "-3.0,-3.0,-3.0"},
        {"MulVector(1, 2, 3, 2)", "2.0,4.0,6.0"},
        {"DivVector(2, 4, 6, 0)", "2.0,4.0,6.0"},
        {"DivVector(2, 4, 6, 2)", "1.0,2.0,3.0"},
        {"MirrorVector(0, 1, 0, 1, -1, 0)", "1.0,1.0,0.0"},
        {"DotProduct(1, 2, 3, 4, 5, 6)", "32.0"},
        {"CrossProduct(1, 0, 0, 0, 1, 0)", "0.0,0.0,1.0"},
        {"VectorLength(3, 4, 0)", "5.0"},
        {"AddVectors()", "0.0,0.0,0.0"},
        {"SubVectors()", "0.0,0.0,0.0"},
        {"MulVector()", "0.0,0.0,0.0"},
        {"DivVector()", "0.0,0.0,0.0"},
        {"MirrorVector()", "0.0,0.0,0.0"},
        {"DotProduct()", "0.0"},
        {"CrossProduct()", "0.0,0.0,0.0"},
        {"VectorLength()", "0.0"},
        {"VectorLength(1 / 0, 0, 0)", "inf"},
        {"(function(x) return x ~= x end)(DivVector(1, 1, 1, 0 / 0))", "true"},
        {"(function(x) return x ~= x end)(Normalize(0 / 0, 0, 0))", "true"},
    });
}

TEST_F(ScriptVectorFunctionsTest, WrongTypesRaiseErrors)
{
    for (const char* name : {"Vector2Angle", "Normalize", "AddVectors", "SubVectors", "MulVector", "DivVector",
                             "MirrorVector", "DotProduct", "CrossProduct", "VectorLength"}) {
        EXPECT_EQ(Call(std::string(name) + "(nil)"), "error") << name;
        // The table stands second, after a good number, to show that later arguments are checked
        // too.
        EXPECT_EQ(Call(std::string(name) + "(1, {})"), "error") << name;
        EXPECT_EQ(Call(std::string(name) + "('1', '2', '3')").empty(), false) << name;
    }
}
