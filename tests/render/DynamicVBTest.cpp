/*
 * Checks how a dynamic vertex buffer hands out space as a ring: a case creates it on a recording
 * device, locks vertex ranges and compares the logged Lock calls with the expected byte offset,
 * size and flags. Write position, pending restart and lock state carry over from one request to
 * the next, so the order of locks within a case matters. Failures are injected through the log to
 * show which of that state survives.
 */
#include "render/DynamicVB.h"

#include "render/RenderTestSupport.h"
#include "render/VertexTypes.h"

namespace {

class DynamicVBTest : public RecordingDeviceTest {
protected:
    // Lock requests count vertices but the log shows bytes, so callers multiply by the stride
    // first.
    std::string LockText(const CDynamicVB& vb, uint32_t offset, uint32_t size, const char* flags)
    {
        return "Lock(" + NameOf(vb.GetBuffer()) + ", " + std::to_string(offset) + ", " + std::to_string(size) + ", " +
               flags + ")";
    }
};

TEST_F(DynamicVBTest, CreateMakesAWriteOnlyBufferOfCountTimesStride)
{
    CDynamicVB vb;
    // Position 12, normal 12, colour 4 and one texture pair 8 bytes add up to the stride of 36.
    ASSERT_TRUE(vb.Create36(device.Get(), gfx::kFvfXyz | gfx::kFvfNormal | gfx::kFvfDiffuse | gfx::kFvfTex1,
                            gfx::kUsageDynamic, 3072));
    ASSERT_NE(vb.GetBuffer(), nullptr);
    const gfx::VertexBufferDesc desc = vb.GetBuffer()->GetDesc();
    EXPECT_EQ(desc.size, 3072u * 36u);
    // Only the dynamic flag was passed; creation adds write-only itself.
    EXPECT_EQ(desc.usage, gfx::kUsageDynamic | gfx::kUsageWriteOnly);
    EXPECT_EQ(desc.pool, gfx::Pool::Default);
    EXPECT_EQ(vb.GetCapacity(), 3072u);
    EXPECT_TRUE(vb.IsRestartPending());
}

// The first lock after a restart discards; later ones append without overwrite until the
// buffer is full; an oversized request changes nothing.
TEST_F(DynamicVBTest, LockTableFromARestart)
{
    CDynamicVB vb;
    ASSERT_TRUE(vb.Create40(device.Get(), kFvfVertexPNT2, gfx::kUsageDynamic, 3072));
    struct Step {
        uint32_t count;
        bool locks;
        uint32_t start;
        uint32_t byteOffset;
        const char* flags;
        uint32_t positionAfter;
    };
    // Capacity is 3072 and the rows build on each other. After 3000, another 100 would end at
    // 3100, so the ring wraps to 0; from 100, 2972 ends at exactly 3072 and still fits.
    const Step steps[] = {
        {1000, true, 0, 0, "Discard", 1000},
        {2000, true, 1000, 40000, "NoOverwrite", 3000},
        {100, true, 0, 0, "Discard", 100},
        {3073, false, 0, 0, "", 100},
        {2972, true, 100, 4000, "NoOverwrite", 3072},
        {1, true, 0, 0, "Discard", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.count);
        log().Clear();
        // The odd starting value proves that the refused row writes 0 to start instead of leaving
        // it alone.
        uint32_t start = 12345;
        void* data = vb.Lock(step.count, start);
        EXPECT_EQ(data != nullptr, step.locks);
        EXPECT_EQ(start, step.start);
        EXPECT_EQ(vb.GetWritePosition(), step.positionAfter);
        if (step.locks) {
            EXPECT_EQ(log().CallTexts("Lock"),
                      std::vector<std::string>{LockText(vb, step.byteOffset, step.count * 40, step.flags)});
            EXPECT_TRUE(vb.IsLocked());
            vb.Unlock();
            EXPECT_FALSE(vb.IsLocked());
        } else {
            EXPECT_EQ(log().CountCalls("Lock"), 0u);
        }
    }
    // A new pass discards even when the next lock would fit.
    vb.Restart();
    log().Clear();
    uint32_t start = 0;
    // The position was 1, so ten vertices would have fitted behind it without the restart.
    ASSERT_NE(vb.Lock(10, start), nullptr);
    vb.Unlock();
    EXPECT_EQ(log().CallTexts("Lock"), std::vector<std::string>{LockText(vb, 0, 400, "Discard")});
}

TEST_F(DynamicVBTest, Lock24AtCapacityHundred)
{
    CDynamicVB vb;
    ASSERT_TRUE(vb.Create24(device.Get(), gfx::kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfTex1, 0, 100));
    uint32_t start = 0;
    ASSERT_NE(vb.Lock24(60, start), nullptr); // the creation's restart discards
    vb.Unlock();
    EXPECT_EQ(start, 0u);
    // Drops the first lock from the log, leaving the append at 60 * 24 = 1440 bytes and the wrap
    // to compare.
    log().Clear();
    ASSERT_NE(vb.Lock24(40, start), nullptr);
    vb.Unlock();
    EXPECT_EQ(start, 60u);
    ASSERT_NE(vb.Lock24(1, start), nullptr);
    vb.Unlock();
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(log().CallTexts("Lock"),
              (std::vector<std::string>{LockText(vb, 1440, 960, "NoOverwrite"), LockText(vb, 0, 24, "Discard")}));
    // A request above the whole capacity fails without wrapping, so the position stays at 1.
    EXPECT_EQ(vb.Lock24(101, start), nullptr);
    EXPECT_EQ(vb.GetWritePosition(), 1u);
}

TEST_F(DynamicVBTest, FailedCreationLeavesEveryLockNull)
{
    log().FailCreation(1);
    CDynamicVB vb;
    EXPECT_FALSE(vb.Create32(device.Get(), kFvfVertexPNT, 0, 3072));
    EXPECT_EQ(vb.GetBuffer(), nullptr);
    uint32_t start = 7;
    EXPECT_EQ(vb.Lock(1, start), nullptr);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(vb.Lock32(1, start), nullptr);
    EXPECT_EQ(vb.Lock24(1, start), nullptr);
    vb.Unlock(); // nothing outstanding: no call
    EXPECT_EQ(log().CountCalls("Unlock"), 0u);
}

// A lock the device refuses keeps the ring as it was: the pending restart still discards.
TEST_F(DynamicVBTest, RefusedLockChangesNothing)
{
    CDynamicVB vb;
    ASSERT_TRUE(vb.Create40(device.Get(), kFvfVertexPNT2, 0, 3072));
    log().FailCall("Lock", 1, gfx::kErrInvalidCall);
    uint32_t start = 9;
    EXPECT_EQ(vb.Lock(10, start), nullptr);
    EXPECT_EQ(start, 0u);
    EXPECT_FALSE(vb.IsLocked());
    // Had the refusal used up the restart, the next lock would no longer ask for Discard.
    EXPECT_TRUE(vb.IsRestartPending());
    EXPECT_EQ(vb.GetWritePosition(), 0u);
    log().Clear();
    ASSERT_NE(vb.Lock(10, start), nullptr);
    EXPECT_EQ(log().CallTexts("Lock"), std::vector<std::string>{LockText(vb, 0, 400, "Discard")});
    vb.Unlock();
}

TEST_F(DynamicVBTest, DestructionReleasesTheBuffer)
{
    // The baseline keeps resources that were already alive out of the comparison.
    const size_t before = log().LiveResourceCount();
    {
        CDynamicVB vb;
        ASSERT_TRUE(vb.Create12(device.Get(), gfx::kFvfXyz, 0, 16));
        EXPECT_EQ(log().LiveResourceCount(), before + 1);
        uint32_t start = 0;
        ASSERT_NE(vb.Lock(1, start), nullptr); // left locked on purpose
    }
    EXPECT_EQ(log().LiveResourceCount(), before);
}

} // namespace
