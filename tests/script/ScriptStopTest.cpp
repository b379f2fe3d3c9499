// A script that runs while the program is asked to end is stopped, so that the message
// loop gets to end the program.
#include <csignal>

#include "ScriptTestSupport.h"
#include "platform/input/Quit.h"
#include "platform/window/MessagePump.h"

namespace {

// Counts far enough to run for seconds when nothing stops it.
const std::string kLongScript = "n = 0 while n < 200000000 do n = n + 1 end finished = true";

class ScriptStopTest : public SceneTest {
protected:
    void TearDown() override
    {
        platform::ClearQuitRequest();
        platform::TakeQuitSignal();
        platform::window::ClearMessageQueue();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        SceneTest::TearDown();
    }

    int Run(const std::string& text)
    {
        return host().RunBuffer(scene.get(), text.data(), text.size(), "endless.lua");
    }
    bool Finished()
    {
        lua_getglobal(L(), "finished");
        const bool set = !lua_isnil(L(), -1);
        lua_pop(L(), 1);
        return set;
    }
};

} // namespace

TEST_F(ScriptStopTest, APendingQuitStopsARunningScript)
{
    const struct {
        const char* what;
        void (*ask)();
    } requests[] = {
        {"posted quit", [] { platform::PostQuitMessage(0); }},
        {"SIGTERM", [] {
             platform::InstallQuitSignals();
             std::raise(SIGTERM);
         }},
        {"SIGINT", [] {
             platform::InstallQuitSignals();
             std::raise(SIGINT);
         }},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.what);
        Lua("finished = nil n = 0");
        MarkLog();
        request.ask();
        EXPECT_EQ(Run(kLongScript), CScriptHost::kRunError);
        EXPECT_FALSE(Finished());
        EXPECT_LT(LuaNumber("n"), 1000000.0);
        const std::string log = NewLog();
        EXPECT_NE(log.find("endless.lua: unable to run"), std::string::npos) << log;
        EXPECT_NE(log.find("script stopped: the program is ending"), std::string::npos) << log;
        // A script caught in its own protected call is stopped again outside it.
        EXPECT_EQ(Run("while true do pcall(function() while true do end end) end"), CScriptHost::kRunError);
        platform::ClearQuitRequest();
        platform::TakeQuitSignal();
    }
    // With nothing pending scripts run to their end.
    EXPECT_EQ(Run("n = 0 while n < 100000 do n = n + 1 end finished = true"), CScriptHost::kOk);
    EXPECT_TRUE(Finished());
    EXPECT_EQ(LuaNumber("n"), 100000.0);
}
