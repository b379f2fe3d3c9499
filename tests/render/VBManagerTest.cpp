/*
 * Checks how vertex buffer pages are counted, measured and released, using the test device for
 * real buffers and the scene's log for the reported text. A manager is filled with pages, asked
 * for its statistics and then emptied.
 */
#include "render/VBManager.h"

#include "render/RenderTestSupport.h"

namespace {

using VBManagerTest = SceneDeviceTest;

CVBPage* MakePage(gfx::Device* device, uint32_t bytes)
{
    auto* page = new CVBPage;
    EXPECT_EQ(device->CreateVertexBuffer(bytes, gfx::kUsageWriteOnly, gfx::kFvfXyz, gfx::Pool::Default, page->buffer),
              gfx::kOk);
    return page;
}

TEST_F(VBManagerTest, TheSceneKeepsAnEmptyManager)
{
    ASSERT_NE(scene->GetVBManager(), nullptr);
    // Drops what was logged so far, so that the next call returns only the statistics line.
    NewLog();
    scene->GetVBManager()->LogStats(scene.get());
    EXPECT_EQ(NewLog(), "CVBManager stat: VB pages: 0, used VRAM: 0Kb\n");
}

TEST_F(VBManagerTest, StatsCountPagesAndWholeKilobytes)
{
    // Taken before any page exists, so the check after ReleaseAll shows that the buffers are gone.
    const size_t resourcesBefore = log().LiveResourceCount();
    CVBManager manager;
    manager.AddPage(MakePage(device.Get(), 3072 * 40));
    // These 1000 bytes do not complete another kilobyte on top of the first page's 120.
    manager.AddPage(MakePage(device.Get(), 1000));
    manager.AddPage(nullptr); // an empty slot counts as a page without memory
    NewLog();
    manager.LogStats(scene.get());
    EXPECT_EQ(NewLog(), "CVBManager stat: VB pages: 3, used VRAM: 120Kb\n"); // 123880 / 1024

    manager.ReleaseAll();
    EXPECT_EQ(manager.GetPageCount(), 0);
    EXPECT_EQ(log().LiveResourceCount(), resourcesBefore);
}

TEST_F(VBManagerTest, PageSizeAndRelease)
{
    CVBPage page;
    EXPECT_EQ(page.GetSize(), 0);
    page.Release(); // nothing to release
    ASSERT_EQ(device->CreateVertexBuffer(960, 0, gfx::kFvfXyz, gfx::Pool::Default, page.buffer), gfx::kOk);
    EXPECT_EQ(page.GetSize(), 960);
    page.Release();
    EXPECT_EQ(page.GetSize(), 0);
    EXPECT_EQ(page.buffer, nullptr);
}

} // namespace
