// Speaker and music volumes as factors of their start values, on a recording mixer and
// on the game's virtual mixer.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "audio/MixerVolume.h"
#include "SoundTestSupport.h"
#include "platform/sound/AudioContext.h"
#include "platform/sound/SoundDevice.h"

using platform::sound::MixerLineInfo;

namespace {

// Two mixers: speakers with two volume controls and a CD line on the first, a line of
// another kind and a CD line whose controls cannot be read on the second.
class RecordingMixer : public platform::sound::MixerBackend {
public:
    // The start values, by mixer and control. Control 99 of mixer 1 is left out on purpose, so
    // reading or setting it fails.
    std::map<uint64_t, uint32_t> values = {{Key(0, 10), 40000}, {Key(0, 11), 30000}, {Key(0, 20), 1000}};
    uint32_t mixers = 2;

    // The mixer goes in the upper 32 bits, so equal control numbers on two mixers stay apart: (1,
    // 99) gives 0x100000063. The cast must come before the shift, as shifting a 32-bit value by 32
    // is undefined.
    static uint64_t Key(uint32_t mixer, uint32_t control) { return uint64_t(mixer) << 32 | control; }

    uint32_t DeviceCount() override { return mixers; }
    std::vector<MixerLineInfo> Lines(uint32_t mixer) override
    {
        if (mixer == 0)
            return {{1, platform::sound::kComponentSpeakers, false}, {2, platform::sound::kComponentCompactDisc, true}};
        return {{3, 8, false}, {4, platform::sound::kComponentCompactDisc, true}};
    }
    std::vector<uint32_t> VolumeControls(uint32_t mixer, uint32_t lineId) override
    {
        if (mixer == 0 && lineId == 1)
            return {10, 11};
        if (mixer == 0 && lineId == 2)
            return {20};
        if (mixer == 1 && lineId == 4)
            return {99}; // unreadable
        return {};
    }
    bool GetControl(uint32_t mixer, uint32_t control, uint32_t& value) override
    {
        const auto found = values.find(Key(mixer, control));
        if (found == values.end())
            return false;
        value = found->second;
        return true;
    }
    bool SetControl(uint32_t mixer, uint32_t control, uint32_t value) override
    {
        const auto found = values.find(Key(mixer, control));
        // An unknown control is refused rather than added, so the map keeps just its three start
        // entries.
        if (found == values.end())
            return false;
        found->second = value;
        return true;
    }
};

} // namespace

TEST(MixerVolume, LinesAreKeptByKind)
{
    auto backend = std::make_unique<RecordingMixer>();
    CMixerVolume mixer(std::move(backend));
    ASSERT_EQ(mixer.SpeakerLines().size(), 1u);
    ASSERT_EQ(mixer.CDLines().size(), 2u);
    EXPECT_EQ(mixer.SpeakerLines()[0]->Controls().size(), 2u);
    // The second mixer's CD line is kept although its only control cannot be read; it just has no
    // controls.
    EXPECT_TRUE(mixer.CDLines()[1]->Controls().empty());
}

TEST(MixerVolume, FactorsScaleFromTheStartValues)
{
    auto backend = std::make_unique<RecordingMixer>();
    // Taken before the move empties backend. It is valid only while the mixer lives, so all checks
    // through it stay inside the block.
    RecordingMixer* rec = backend.get();
    {
        CMixerVolume mixer(std::move(backend)); // owns rec
        struct Case {
            float master, cd;
            uint32_t speaker0, speaker1, cdValue;
        };
        const Case cases[] = {
            {0.5f, 1.0f, 20000, 15000, 1000},
            {0.5f, 1.0f, 20000, 15000, 1000}, // twice: still half, not a quarter
            {0.0f, 0.333f, 0, 0, 333},        // truncated
            {1.5f, 2.0f, 60000, 45000, 2000}, // above the start passes through
        };
        // One mixer runs all the cases in order. The last one shows that factors apply to the
        // start values and not the current ones: the speakers stand at 0 by then, yet 40000 * 1.5
        // gives 60000.
        for (const Case& c : cases) {
            mixer.SetMasterVolume(c.master);
            mixer.SetCDVolume(c.cd);
            EXPECT_EQ(rec->values[RecordingMixer::Key(0, 10)], c.speaker0) << c.master;
            EXPECT_EQ(rec->values[RecordingMixer::Key(0, 11)], c.speaker1) << c.master;
            EXPECT_EQ(rec->values[RecordingMixer::Key(0, 20)], c.cdValue) << c.cd;
        }
    }
}

TEST(MixerVolume, DestructionRestoresStartValues)
{
    // Shared with the backend, because the values must be read after the mixer has destroyed it.
    auto values = std::make_shared<std::map<uint64_t, uint32_t>>();
    struct Watching : RecordingMixer {
        std::shared_ptr<std::map<uint64_t, uint32_t>> out;
        // Inside the class, values is the inherited map, not the local pointer of the same name.
        // The copy is made as the backend dies, so it holds only what the mixer had restored by
        // then.
        ~Watching() override { *out = values; }
    };
    auto backend = std::make_unique<Watching>();
    backend->out = values;
    {
        CMixerVolume mixer(std::move(backend));
        mixer.SetMasterVolume(0.1f);
        mixer.SetCDVolume(0.1f);
    }
    EXPECT_EQ((*values)[RecordingMixer::Key(0, 10)], 40000u);
    EXPECT_EQ((*values)[RecordingMixer::Key(0, 11)], 30000u);
    EXPECT_EQ((*values)[RecordingMixer::Key(0, 20)], 1000u);
}

TEST(MixerVolume, NoMixerMeansNoLines)
{
    auto backend = std::make_unique<RecordingMixer>();
    // Has to be set before the move, which leaves backend null.
    backend->mixers = 0;
    CMixerVolume mixer(std::move(backend));
    EXPECT_TRUE(mixer.SpeakerLines().empty());
    EXPECT_TRUE(mixer.CDLines().empty());
    // With no lines to act on, setting a volume must simply do nothing.
    mixer.SetMasterVolume(0.5f);
    mixer.SetCDVolume(0.5f);
}

TEST(MixerVolume, VirtualMixerSetsTheOutputGains)
{
    soundtest::UseNullDevice();
    // Opened before the mixer exists, to show that a volume change reaches a context that is
    // already there.
    platform::sound::SoundDevice before;
    ASSERT_TRUE(before.Open());
    {
        CMixerVolume mixer; // the game's mixer
        ASSERT_EQ(mixer.SpeakerLines().size(), 1u);
        ASSERT_EQ(mixer.CDLines().size(), 1u);
        mixer.SetMasterVolume(0.5f);
        mixer.SetCDVolume(0.25f);
        EXPECT_NEAR(platform::sound::GetMasterGain(), 0.5f, 1e-4f);
        EXPECT_NEAR(platform::sound::GetMusicGain(), 0.25f, 1e-4f);
        EXPECT_NEAR(before.GetListenerGain(), 0.5f, 1e-4f);
        before.Close();
        platform::sound::SoundDevice after; // a context made later starts at the mixer's gain
        ASSERT_TRUE(after.Open());
        EXPECT_NEAR(after.GetListenerGain(), 0.5f, 1e-4f);
        mixer.SetMasterVolume(2.0f);
        EXPECT_NEAR(platform::sound::GetMasterGain(), 2.0f, 1e-4f);
        EXPECT_NEAR(after.GetListenerGain(), 2.0f, 1e-4f);
    }
    // The mixer ended with the block above and put both gains back to 1. They outlive it, so
    // without this later tests would start with changed volumes.
    EXPECT_FLOAT_EQ(platform::sound::GetMasterGain(), 1.0f);
    EXPECT_FLOAT_EQ(platform::sound::GetMusicGain(), 1.0f);
}
