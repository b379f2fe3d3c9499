// mksound: synthesises the game's sound effects and music from a recipe file.
//   mksound RECIPES OUTDIR [--only FILE] [--seconds N]
// Effects are written as 16-bit mono WAV files, music as Ogg Vorbis. --seconds caps
// every sound's length (for quick tests).
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/WavFile.h"

namespace fs = std::filesystem;

namespace {

// Each recipe line becomes one sound file. ReadRecipes parses and checks the whole list before
// anything is written, then main looks up the synthesiser for the kind, which fills a mono float
// buffer. That buffer has no fixed range until Normalise scales it, and only then do the writers
// turn it into Ogg or WAV, chosen by the file's extension. The synthesisers share one signature
// and draw in turn from one Noise seeded by the recipe, so adding, dropping or reordering a draw
// changes every random value after it.
constexpr int kRate = 22050;
constexpr float kPi = 3.14159265f;

// One line of the recipe file. The extra settings stay as text in params, and a synthesiser turns
// them into numbers when it asks for them.
struct Recipe {
    std::string file;
    std::string kind;
    float seconds = 0;
    uint32_t seed = 1;
    std::map<std::string, std::string> params;

    // The fallback stands in for a missing key only. A key whose value is not a number gives 0,
    // because that is what strtof returns.
    float Param(const char* key, float fallback) const
    {
        const auto found = params.find(key);
        return found == params.end() ? fallback : std::strtof(found->second.c_str(), nullptr);
    }
};

// A small deterministic generator: the same recipe gives the same sound everywhere.
class Noise {
public:
    // The multiplier spreads neighbouring seeds far apart. The +1 keeps seed 0 from giving a state
    // of zero, which the xorshift steps could never leave.
    explicit Noise(uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    // Steps a 32-bit xorshift and maps it to -1..1 by dividing by 2^31 and subtracting 1. The
    // largest states round up in float, so exactly 1 can come out, here and from Uniform.
    float White()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return static_cast<float>(m_state) / 2147483648.0f - 1.0f;
    }
    float Uniform() { return 0.5f * (White() + 1.0f); }

private:
    uint32_t m_state;
};

// One-pole low-pass.
struct LowPass {
    // a is the share of the gap to the input closed at each sample; y is the last output, carried
    // from call to call. A filter therefore serves one signal and is called once per sample, in
    // order.
    float a, y = 0;
    // For example a cutoff of 900 Hz gives a = 1 - exp(-0.256), about 0.23.
    explicit LowPass(float cutoff) : a(1.0f - std::exp(-2.0f * kPi * cutoff / kRate)) {}
    // Callers also use it as a high-pass, by subtracting this result from the same input.
    float operator()(float x) { return y += a * (x - y); }
};

// Rises in a straight line from 0 to 1 over attack seconds, then falls exponentially, down to 37%
// after each further decay seconds. With attack 0.01 and decay 0.02, t = 0.03 gives exp(-1) =
// 0.37. It never quite reaches zero, so a sound cut short ends at whatever level is left.
float Envelope(float t, float attack, float decay)
{
    if (t < attack)
        return t / attack;
    return std::exp(-(t - attack) / decay);
}

using Samples = std::vector<float>;

Samples Footstep(const Recipe& r, size_t n, Noise& noise)
{
    const float weight = r.Param("weight", 0.5f);
    LowPass body(200 + 1400 * (1 - weight));
    LowPass grit(3000);
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // One draw feeds both filters, so the thump and the scuff are the low and high parts of
        // the same noise.
        const float w = noise.White();
        const float thump = body(w) * Envelope(t, 0.004f, 0.02f + 0.05f * weight);
        const float scuff = (w - grit(w)) * 0.3f * Envelope(t, 0.002f, 0.015f);
        out[i] = thump * (1 + 2 * weight) + scuff;
    }
    return out;
}

// Adds up decaying sines, given as pairs of frequency in Hz and amplitude, plus a short burst of
// noise at the start.
Samples Partials(size_t n, const std::vector<std::pair<float, float>>& partials, float decay, Noise& noise,
    float noiseAmount)
{
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        float v = 0;
        // The place in the list sets how fast a partial dies, so order matters: with a decay of
        // 0.18 s the first keeps 0.18 s, but the fifth (k = 4) gets 0.18 / 2.2, about 0.08 s.
        int k = 0;
        for (const auto& [freq, amp] : partials)
            v += amp * std::sin(2 * kPi * freq * t) * std::exp(-t / (decay / (1 + 0.3f * k++)));
        out[i] = v + noiseAmount * noise.White() * Envelope(t, 0.001f, 0.01f);
    }
    return out;
}

Samples Clash(const Recipe& r, size_t n, Noise& noise)
{
    // The highest ratio bounds the base: 600 puts the top partial near 8000 Hz, but a base above
    // about 820 would push it past half the sample rate, 11025 Hz, where it folds back as a wrong
    // pitch.
    const float f = r.Param("base", 600);
    // Inharmonic ratios of a struck bar, slightly detuned by the seed.
    const float ratios[] = {1.0f, 2.76f, 5.40f, 8.93f, 13.34f};
    std::vector<std::pair<float, float>> partials;
    // Each partial is moved by up to 1% either way and is weaker the higher it lies. These five
    // draws come before the noise Partials takes from the same sequence.
    for (float ratio : ratios)
        partials.emplace_back(f * ratio * (1 + 0.01f * noise.White()), 1.0f / ratio);
    return Partials(n, partials, 0.18f, noise, 0.6f);
}

Samples Thud(const Recipe& r, size_t n, Noise& noise)
{
    const float f = r.Param("base", 90);
    LowPass lp(600);
    Samples out(n);
    // The pitch moves, so the phase is summed sample by sample. Computing sin(2 * pi * f * t) with
    // a changing f would bend the pitch further than intended.
    float phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // Starts at 1.8 times the base and settles on it with a time constant of 0.03 s: 162 Hz
        // falling to 90 Hz by default.
        phase += 2 * kPi * f * (1 + 0.8f * std::exp(-t / 0.03f)) / kRate;
        out[i] = std::sin(phase) * Envelope(t, 0.002f, 0.08f) + 0.8f * lp(noise.White()) * Envelope(t, 0.001f, 0.03f);
    }
    return out;
}

Samples Hoof(const Recipe&, size_t n, Noise& noise)
{
    Samples out(n, 0.0f);
    LowPass lp(900);
    // Start times of the two beats in seconds. Each runs on to the end of the buffer, so the
    // second is added over the tail of the first.
    const float hits[] = {0.0f, 0.09f};
    for (float at : hits) {
        for (size_t i = static_cast<size_t>(at * kRate); i < n; ++i) {
            const float t = static_cast<float>(i) / kRate - at;
            out[i] += (lp(noise.White()) * 3 + 0.5f * std::sin(2 * kPi * 160 * t)) * Envelope(t, 0.002f, 0.025f);
        }
    }
    return out;
}

Samples Wings(const Recipe&, size_t n, Noise& noise)
{
    LowPass lp(700);
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // Keeps the positive half of a 5 Hz sine and cubes it to narrow the beat, giving five
        // flaps a second with 0.1 s of silence between them. Without the max the negative halves
        // would be heard as flaps too.
        const float flap = std::pow(std::max(0.0f, std::sin(2 * kPi * 5.0f * t)), 3.0f);
        out[i] = lp(noise.White()) * flap * Envelope(t, 0.05f, 0.4f) * 3;
    }
    return out;
}

Samples Claw(const Recipe&, size_t n, Noise& noise)
{
    LowPass lp(5000);
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        const float w = noise.White();
        // What the low-pass removes: the noise above about 5000 Hz.
        const float hiss = w - lp(w);
        // A gain swinging between 0 and 2, 38 times a second, which makes the hiss grate.
        const float scrape = 1 + std::sin(2 * kPi * 38 * t);
        out[i] = hiss * scrape * Envelope(t, 0.02f, 0.09f);
    }
    return out;
}

Samples Bow(const Recipe& r, size_t n, Noise& noise)
{
    const float f = r.Param("base", 180);
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // Bends the phase, not the volume: a 9 Hz wobble of at most 2% that fades within a few
        // tenths of a second, leaving a steady tone at the base.
        const float wobble = 1 + 0.02f * std::sin(2 * kPi * 9 * t) * std::exp(-t / 0.1f);
        out[i] = (std::sin(2 * kPi * f * wobble * t) + 0.4f * std::sin(4 * kPi * f * wobble * t)) *
                Envelope(t, 0.002f, 0.12f) +
            0.3f * noise.White() * Envelope(t, 0.001f, 0.005f);
    }
    return out;
}

// A tone gliding from one pitch to another, with a pulsing overtone and scattered single-sample
// sparks.
Samples Magic(const Recipe& r, size_t n, Noise& noise)
{
    const float from = r.Param("from", 300), to = r.Param("to", 2400);
    const float total = static_cast<float>(n) / kRate;
    Samples out(n);
    float phase = 0, shimmerPhase = 0;
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // Glides by equal ratios in equal times, so 300 to 2400 Hz, three octaves, spends a third
        // of the length on each and passes 849 Hz halfway. Both ends must be above zero for the
        // ratio and the power to make sense.
        const float f = from * std::pow(to / from, t / total);
        phase += 2 * kPi * f / kRate;
        // The overtone needs its own running phase, since 2.01 is not a whole multiple; the slight
        // mistuning makes it drift against the main tone.
        shimmerPhase += 2 * kPi * f * 2.01f / kRate;
        const float shimmer = 0.5f * (1 + std::sin(2 * kPi * 13 * t)) * std::sin(shimmerPhase);
        // About one sample in 200 gets a spark, roughly 110 a second. The second draw is taken
        // only for those samples.
        const float sparkle = noise.Uniform() > 0.995f ? noise.White() : 0.0f;
        // Half a sine over the whole length, so the tone starts and ends in silence. The sparks
        // are added outside it and keep their full level throughout.
        const float env = std::sin(kPi * t / total);
        out[i] = env * (std::sin(phase) + 0.5f * shimmer) + sparkle;
    }
    return out;
}

Samples Crumble(const Recipe&, size_t n, Noise& noise)
{
    LowPass lp(1200);
    Samples out(n, 0.0f);
    const float total = static_cast<float>(n) / kRate;
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // The underlying rumble fades in a straight line, down to nothing at the end.
        out[i] = lp(noise.White()) * 2 * (1 - t / total);
    }
    // Lays 40 short bursts over the rumble, each at most 50 ms long. They start within the first
    // 80% of the length, and the min keeps a late one inside the buffer.
    for (int grain = 0; grain < 40; ++grain) {
        const size_t at = static_cast<size_t>(noise.Uniform() * 0.8f * static_cast<float>(n));
        const float size = 0.3f + noise.Uniform();
        for (size_t i = at; i < std::min(n, at + kRate / 20); ++i)
            out[i] += size * noise.White() * Envelope(static_cast<float>(i - at) / kRate, 0.001f, 0.01f);
    }
    return out;
}

Samples Rattle(const Recipe&, size_t n, Noise& noise)
{
    Samples out(n, 0.0f);
    for (int click = 0; click < 24; ++click) {
        // The power crowds the clicks towards the start: a draw of 0.5 becomes 0.35, which lands
        // at 30% of the length instead of 43%.
        const size_t at = static_cast<size_t>(std::pow(noise.Uniform(), 1.5f) * 0.85f * static_cast<float>(n));
        const float f = 1500 + 2500 * noise.Uniform();
        // Stops a click after 40 ms. With a decay of 6 ms it has died to about a thousandth by
        // then, so the cut is not heard.
        for (size_t i = at; i < std::min(n, at + kRate / 25); ++i) {
            const float t = static_cast<float>(i - at) / kRate;
            out[i] += std::sin(2 * kPi * f * t) * Envelope(t, 0.0005f, 0.006f);
        }
    }
    return out;
}

Samples Cry(const Recipe& r, size_t n, Noise& noise)
{
    const float from = r.Param("from", 520), to = r.Param("to", 160);
    const float total = static_cast<float>(n) / kRate;
    Samples out(n);
    float phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // A straight glide in Hz, by default from 520 down to 160.
        const float f = from + (to - from) * t / total;
        phase += 2 * kPi * f / kRate;
        // A buzzy source through two moving formants.
        const float formant1 = 700 - 300 * t / total, formant2 = 1200 - 400 * t / total;
        float v = 0;
        // Builds the voice from the first twelve harmonics of the gliding pitch, each weighted by
        // how near it lies to a formant.
        for (int h = 1; h <= 12; ++h) {
            const float fh = f * static_cast<float>(h);
            // Each formant is a peak that halves 150 or 200 Hz from its centre. At the start the
            // 520 Hz fundamental is 180 Hz below the first formant, giving 1 / (1 + 1.44) = 0.41,
            // and the second adds about 0.05.
            const float g = 1 / (1 + std::pow((fh - formant1) / 150, 2.0f)) + 0.6f / (1 + std::pow((fh - formant2) / 200, 2.0f));
            // Multiples of one shared phase keep the harmonics in exact ratio while the pitch
            // moves.
            v += g * std::sin(phase * static_cast<float>(h));
        }
        out[i] = (v + 0.05f * noise.White()) * Envelope(t, 0.03f, total * 0.5f);
    }
    return out;
}

Samples Thunder(const Recipe&, size_t n, Noise& noise)
{
    LowPass lp1(180), lp2(90);
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // The crack draws noise only during the first 0.3 s; after that each sample takes one
        // draw, not two.
        const float crack = t < 0.3f ? noise.White() * Envelope(t, 0.005f, 0.08f) : 0.0f;
        // Two low-passes in a row cut more steeply than one and leave little signal, which is why
        // the rumble is multiplied by 8 below.
        const float rumble = lp2(lp1(noise.White())) * (1 + 0.5f * std::sin(2 * kPi * 1.3f * t));
        out[i] = 0.4f * crack + 8 * rumble * Envelope(t, 0.25f, 1.2f);
    }
    return out;
}

Samples Click(const Recipe& r, size_t n, Noise& noise)
{
    const float f = r.Param("base", 1800);
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // With a decay of 8 ms the sound is practically over after 50 ms, however long the recipe
        // makes it.
        out[i] = (std::sin(2 * kPi * f * t) + 0.2f * noise.White()) * Envelope(t, 0.0005f, 0.008f);
    }
    return out;
}

Samples PageTurn(const Recipe&, size_t n, Noise& noise)
{
    // hp is also a low-pass; subtracting its output below leaves the band between about 400 and
    // 2500 Hz.
    LowPass lp(2500), hp(400);
    const float total = static_cast<float>(n) / kRate;
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        const float w = lp(noise.White());
        const float band = w - hp(w);
        const float swish = std::sin(kPi * t / total);
        // A short snap 70% of the way through, as the swish dies down.
        const float flick = t > total * 0.7f ? Envelope(t - total * 0.7f, 0.001f, 0.01f) : 0.0f;
        out[i] = band * swish * swish * 2 + flick * noise.White();
    }
    return out;
}

// A generated piece: a chord progression of four bars repeated, an arpeggio over it and
// a soft bass, ending where it began so that it loops.
Samples Music(const Recipe& r, size_t n, Noise& noise)
{
    const float tempo = r.Param("tempo", 100);
    // The root is a MIDI note number, where 69 is 440 Hz; the default 57 is 220 Hz.
    const int root = static_cast<int>(r.Param("root", 57));
    // Only the exact word "minor" selects the minor scale; any other value, or none, gives major.
    const bool minor = r.params.count("scale") && r.params.at("scale") == "minor";
    const int major[] = {0, 2, 4, 5, 7, 9, 11};
    const int minorScale[] = {0, 2, 3, 5, 7, 8, 10};
    const int* scale = minor ? minorScale : major;
    // Chords as scale degrees counted from 0, one per bar. An even seed takes the first row, an
    // odd seed the second.
    const int progressions[2][4] = {{0, 5, 3, 4}, {0, 3, 4, 0}};
    const int* chords = progressions[r.seed % 2];
    // Turns a scale degree into Hz, carrying degrees 7 to 13 into the next octave. In major with
    // root 57, degree 9 in octave 1 is scale[2] = 4 plus 24, so 28 semitones up: 57 + 28 - 69 = 16
    // above 440 Hz, about 1109 Hz.
    auto noteHz = [&](int degree, int octave) {
        const int semis = scale[((degree % 7) + 7) % 7] + 12 * (octave + (degree >= 7 ? 1 : 0));
        return 440.0f * std::pow(2.0f, static_cast<float>(root + semis - 69) / 12.0f);
    };
    const float beat = 60.0f / tempo;
    Samples out(n, 0.0f);
    // Only whole beats are played; in a leftover part at the end, earlier notes just ring out.
    const size_t beats = static_cast<size_t>(static_cast<float>(n) / kRate / beat);
    for (size_t b = 0; b < beats; ++b) {
        const int chord = chords[(b / 4) % 4];
        // Worked out afresh from the beat number, so rounding to whole samples does not pile up
        // over a long piece.
        const size_t start = static_cast<size_t>(static_cast<float>(b) * beat * kRate);
        // Two arpeggio notes per beat from the chord's triad, one octave up.
        for (int half = 0; half < 2; ++half) {
            // Gives 0, 2 or 4 for draws below 1: every other scale degree above the chord's own,
            // which makes a triad.
            const int step = static_cast<int>(noise.Uniform() * 3) * 2;
            const float f = noteHz(chord + step, 1);
            const size_t at = start + static_cast<size_t>(half * beat * 0.5f * kRate);
            // A note sounds for a whole beat although the next starts half a beat later. Notes
            // therefore overlap and have to be added, not assigned.
            for (size_t i = at; i < std::min(n, at + static_cast<size_t>(beat * kRate)); ++i) {
                const float t = static_cast<float>(i - at) / kRate;
                out[i] += 0.25f * (std::sin(2 * kPi * f * t) + 0.3f * std::sin(4 * kPi * f * t)) *
                    Envelope(t, 0.01f, beat * 0.4f);
            }
        }
        // Once a bar, a bass note an octave below the root's octave is held for all four beats.
        if (b % 4 == 0) {
            const float f = noteHz(chord, -1);
            for (size_t i = start; i < std::min(n, start + static_cast<size_t>(4 * beat * kRate)); ++i) {
                const float t = static_cast<float>(i - start) / kRate;
                out[i] += 0.35f * std::sin(2 * kPi * f * t) * Envelope(t, 0.05f, beat * 2.5f);
            }
        }
    }
    // Fade the last and first few milliseconds so the loop point does not click.
    const size_t fade = std::min<size_t>(n / 2, kRate / 50);
    // At most 441 samples, 20 ms, and never more than half the buffer, so the two fades cannot
    // overlap. An empty buffer makes fade 0 and skips the loop, and with it the division.
    for (size_t i = 0; i < fade; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(fade);
        out[i] *= g;
        out[n - 1 - i] *= g;
    }
    return out;
}

// A looping bed of sound for an arena (kind=): wind (swelling filtered noise), surf
// (waves breaking), fire (a roar with crackles), drips (plinks in a cave) or birds
// (chirps over a breeze). Its swells fit the length a whole number of times.
Samples Ambient(const Recipe& r, size_t n, Noise& noise)
{
    // This is the kind= setting, not the recipe's own kind, which is "ambient" here. A missing or
    // unknown name gives wind.
    const auto found = r.params.find("kind");
    const std::string kind = found == r.params.end() ? "wind" : found->second;
    const float total = static_cast<float>(n) / kRate;
    LowPass low(kind == "fire" ? 300.0f : 420.0f), mid(900), high(2600);
    Samples out(n, 0.0f);
    // Events (crackles, drops, chirps) at random times, each its own short sound.
    const float rate = kind == "fire" ? 30.0f : kind == "drips" ? 1.6f : kind == "birds" ? 1.2f : 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        const float w = noise.White();
        // Stays between 0.2 and 1. Both sines complete whole cycles over the length, two and
        // three, so the level at the end meets the level at the start.
        const float swell = 0.6f + 0.4f * std::sin(2 * kPi * 2 * t / total + 0.8f * std::sin(2 * kPi * 3 * t / total));
        if (kind == "surf") {
            // Five waves fill the length: in a 10 s loop one breaks every 2 s, rising for 0.4 s
            // and then dying away to about 2%.
            const float phase = std::fmod(5 * t / total, 1.0f);
            const float wave = phase < 0.2f ? phase / 0.2f : std::exp(-(phase - 0.2f) * 5);
            out[i] = (2.5f * mid(w) + 0.5f * (w - high(w)) * wave) * (0.25f + 0.75f * wave);
        } else if (kind == "fire") {
            out[i] = 2.0f * low(w) * swell;
        } else if (kind == "drips") {
            out[i] = 0.6f * low(w) * swell;
        } else {
            out[i] = 3.0f * low(w) * swell * (kind == "birds" ? 0.35f : 1.0f);
        }
        if (rate > 0 && noise.Uniform() < rate / kRate) {
            const float pitch = noise.Uniform();
            const size_t length = static_cast<size_t>(kRate * (kind == "fire" ? 0.01f : 0.3f));
            for (size_t k = 0; k < length && i + k < n; ++k) {
                const float s = static_cast<float>(k) / kRate;
                float v = 0.0f;
                if (kind == "fire") {
                    v = noise.White() * (0.5f + pitch) * Envelope(s, 0.0005f, 0.002f);
                } else if (kind == "drips") {
                    const float f = (900 + 700 * pitch) * (1 + 0.4f * std::exp(-s * 40));
                    v = 0.8f * std::sin(2 * kPi * f * s) * Envelope(s, 0.001f, 0.05f);
                    if (s > 0.12f) // its echo off the rock
                        v += 0.3f * std::sin(2 * kPi * f * (s - 0.12f)) * Envelope(s - 0.12f, 0.001f, 0.05f);
                } else {
                    // Three quick rising chirps.
                    const float local = std::fmod(s, 0.07f);
                    const float f = (2600 + 900 * pitch) + 9000 * local;
                    v = s < 0.21f ? 0.5f * std::sin(2 * kPi * f * local) * std::sin(kPi * local / 0.07f) : 0.0f;
                }
                out[i + k] += v;
            }
        }
    }
    // The noise does not repeat at the loop point, so both ends are faded over up to 50 ms.
    const size_t fade = std::min<size_t>(n / 2, kRate / 20);
    for (size_t i = 0; i < fade; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(fade);
        out[i] *= g;
        out[n - 1 - i] *= g;
    }
    return out;
}

// Scales the sound so that its loudest sample sits at peakDb below full scale: -3 dB is 0.708, so
// a peak of 2 gets a gain of 0.354.
void Normalise(Samples& samples, float peakDb)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    // A silent or empty buffer has no peak to divide by and is left as it is.
    if (peak <= 0)
        return;
    const float gain = std::pow(10.0f, peakDb / 20.0f) / peak;
    for (float& s : samples)
        s *= gain;
}

// Rounds to the nearest 16-bit value, with 1 becoming 32767 and -1 becoming -32767. The clamp
// matters for louder input: 1.2 would give 39320, which does not fit in an int16_t.
std::vector<int16_t> ToPcm(const Samples& samples)
{
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    return pcm;
}

// A file that could not be opened leaves the stream failed and the write does nothing, so the
// single test at the end covers that too.
bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Encodes the samples as one mono Vorbis stream. The library objects build on each other, so they
// are set up as info, then dsp, then block, and cleared in the reverse order.
bool WriteOgg(const fs::path& path, const Samples& samples)
{
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    vorbis_info info;
    vorbis_info_init(&info);
    // One channel at variable bit rate, quality 0.3 on a scale that tops out at 1. The info
    // structure needs clearing even when this fails.
    if (vorbis_encode_init_vbr(&info, 1, kRate, 0.3f) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "mksound");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The serial number only has to differ between streams sharing a file. There is one here, so a
    // fixed number does and keeps the output repeatable.
    ogg_stream_init(&stream, 1);
    ogg_page page;
    ogg_packet packet;
    auto writePage = [&] {
        out.write(reinterpret_cast<const char*>(page.header), page.header_len);
        out.write(reinterpret_cast<const char*>(page.body), page.body_len);
    };

    // A decoder needs these three packets, in this order, before any audio.
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing forces the headers out even on a part-filled page, so the audio begins on a new
    // page as the format requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage();

    size_t pos = 0;
    bool end = false;
    while (!end) {
        // Becomes 0 once all samples are handed over; that last pass tells the encoder the stream
        // has ended. An empty buffer goes straight there.
        const size_t chunk = std::min<size_t>(4096, samples.size() - pos);
        if (chunk == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            // The memory belongs to the encoder: fill channel 0, then report how many samples were
            // really put in.
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
            std::copy(samples.begin() + static_cast<long>(pos), samples.begin() + static_cast<long>(pos + chunk),
                buffer[0]);
            vorbis_analysis_wrote(&dsp, static_cast<int>(chunk));
            pos += chunk;
        }
        // Takes every block that is ready before more samples go in. The packet argument is null
        // because packets are collected through the bitrate calls that follow.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                // Hands out a page only when it is full or the stream has ended, so a packet may
                // wait here for later ones.
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    writePage();
                    if (ogg_page_eos(&page))
                        end = true;
                }
            }
        }
        // Makes sure the loop ends after the last pass even if no end-of-stream page was seen,
        // writing out whatever the stream still holds.
        if (chunk == 0 && !end) {
            while (ogg_stream_flush(&stream, &page) != 0)
                writePage();
            end = true;
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return static_cast<bool>(out);
}

// ---------------------------------------------------------------------------------
// Cars.

// A running engine: a loop of firing pulses at base Hz with their harmonics; the loop
// holds whole periods so it repeats without a click.
Samples Engine(const Recipe& r, size_t n, Noise& noise)
{
    // The base must be above 0 and no higher than the sample rate, or period would not be a usable
    // divisor.
    const float f = r.Param("base", 40);
    const float rough = r.Param("rough", 0.3f);
    const size_t period = static_cast<size_t>(kRate / f);
    // Cuts the length to whole periods, but keeps at least one, so the result can differ from the
    // size asked for. At 40 Hz a period is 551 samples, and 22050 samples become 40 periods,
    // 22040.
    n = std::max(period, n / period * period);
    LowPass lp(900);
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // Taken from the sample count, not from t, so every firing pulse starts exactly on a
        // period. The pulse then falls from 1 to about 0.002 before the next.
        const float phase = static_cast<float>(i % period) / static_cast<float>(period);
        const float pulse = std::exp(-phase * 6.0f);
        out[i] = 0.6f * pulse + 0.3f * std::sin(2 * kPi * 2 * f * t) + 0.15f * std::sin(2 * kPi * 3 * f * t) +
                 rough * lp(noise.White());
    }
    return out;
}

// The starter turning over, then the engine catching (or not, with catch=0).
Samples Starter(const Recipe& r, size_t n, Noise& noise)
{
    const bool catches = r.Param("catch", 1) > 0;
    LowPass lp(1200);
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        const float crank = 0.5f + 0.5f * std::sin(2 * kPi * 7 * t);
        // Cranking noise pulsing seven times a second until 0.8 s. With catch=0 nothing but
        // silence follows.
        float v = 0.5f * lp(noise.White()) * crank * (t < 0.8f ? 1.0f : 0.0f);
        // The engine fades in from 0.6 s and reaches full strength at 0.8 s, just as the cranking
        // stops, then dies away slowly.
        if (catches && t > 0.6f)
            v += 0.7f * std::sin(2 * kPi * 45 * t) * std::min(1.0f, (t - 0.6f) * 5) * std::exp(-(t - 0.6f) / 1.2f);
        out[i] = v;
    }
    return out;
}

// Two detuned square-ish tones.
Samples Horn(const Recipe& r, size_t n, Noise&)
{
    const float f = r.Param("base", 400);
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // tanh flattens the tops of the sines towards a square wave. The ratio 1.26 puts the
        // second tone a major third above the first.
        const float a = std::tanh(3 * std::sin(2 * kPi * f * t)) + std::tanh(3 * std::sin(2 * kPi * f * 1.26f * t));
        // Ramps of 25 ms at both ends keep the horn from clicking on and off.
        out[i] = a * std::min(1.0f, t * 40) * std::min(1.0f, (static_cast<float>(n - i) / kRate) * 40);
    }
    return out;
}

// Tyres squealing: a wavering tone in band-passed noise.
Samples Skid(const Recipe& r, size_t n, Noise& noise)
{
    const float f = r.Param("base", 900);
    LowPass lo(3000), hi(600);
    Samples out(n);
    float phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // The pitch wavers by 5% either way five times a second, 855 to 945 Hz by default.
        phase += 2 * kPi * f * (1 + 0.05f * std::sin(2 * kPi * 5 * t)) / kRate;
        const float w = noise.White();
        const float band = lo(w) - hi(w);
        out[i] = 0.6f * std::sin(phase) + band;
    }
    return out;
}

// The alarm remote's two short beeps.
Samples Chirp(const Recipe& r, size_t n, Noise&)
{
    const float f = r.Param("base", 2200);
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // Two beeps of 80 ms with 60 ms between them, then silence. At 2200 Hz every edge falls on
        // a whole number of cycles (176, 308 and 484), where the sine is at zero; another base may
        // switch in mid-swing.
        const bool on = (t < 0.08f) || (t > 0.14f && t < 0.22f);
        out[i] = on ? std::sin(2 * kPi * f * t) : 0.0f;
    }
    return out;
}

// A door: a latch click and a low body thump (open: the click first and lighter).
Samples Door(const Recipe& r, size_t n, Noise& noise)
{
    // Closing makes the thump and the 70 Hz tone ring longer, and the thump louder. The click is
    // the same either way, and all parts begin together.
    const bool closing = r.Param("close", 0) > 0;
    LowPass lp(300);
    Samples out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        const float click = noise.White() * Envelope(t, 0.001f, 0.006f);
        const float thump = lp(noise.White()) * 6 * Envelope(t, 0.003f, closing ? 0.08f : 0.03f) *
                            (closing ? 1.0f : 0.4f);
        out[i] = click + thump + 0.3f * std::sin(2 * kPi * 70 * t) * Envelope(t, 0.002f, closing ? 0.1f : 0.03f);
    }
    return out;
}

// Glass breaking: a crack and many small bright tinkles.
Samples Glass(const Recipe&, size_t n, Noise& noise)
{
    Samples out(n);
    std::vector<std::pair<float, float>> bits; // start time, frequency
    // Multiplying two draws crowds the tinkles towards the start: two draws of 0.5 give 0.075 s,
    // out of a possible 0.3 s. Pitches lie between 2500 and 7500 Hz.
    for (int k = 0; k < 40; ++k)
        bits.emplace_back(0.3f * noise.Uniform() * noise.Uniform(), 2500 + 5000 * noise.Uniform());
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        float v = noise.White() * Envelope(t, 0.001f, 0.02f);
        for (const auto& [start, f] : bits) {
            // A tinkle must stay out until its start: before that the exponent would be positive
            // and its volume above full.
            if (t > start)
                v += 0.15f * std::sin(2 * kPi * f * (t - start)) * std::exp(-(t - start) / 0.05f);
        }
        out[i] = v;
    }
    return out;
}

// A police siren: a tone sweeping up and down, looping at whole sweeps.
Samples Siren(const Recipe& r, size_t n, Noise&)
{
    const float low = r.Param("from", 650), high = r.Param("to", 1400), sweep = r.Param("sweep", 1.6f);
    Samples out(n);
    float phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // Goes from 0 to 1 and back once per sweep, so the siren starts low and peaks halfway.
        // Nothing here trims the length: for a smooth loop the recipe's seconds must be a multiple
        // of sweep. The defaults average 1025 Hz over 1.6 s, which is 1640 whole cycles, so the
        // tone's phase comes round as well.
        const float u = 0.5f - 0.5f * std::cos(2 * kPi * t / sweep);
        phase += 2 * kPi * (low + (high - low) * u) / kRate;
        out[i] = std::tanh(2 * std::sin(phase));
    }
    return out;
}

using Synth = Samples (*)(const Recipe&, size_t, Noise&);

// The table of kinds, built on first use. ReadRecipes refuses a kind that is not listed, which is
// why main can use at() without a check. A new sound needs a function of the Synth form and an
// entry here.
const std::map<std::string, Synth>& Synths()
{
    static const std::map<std::string, Synth> synths = {
        {"footstep", Footstep}, {"clash", Clash}, {"thud", Thud}, {"hoof", Hoof}, {"wings", Wings},
        {"claw", Claw}, {"bow", Bow}, {"magic", Magic}, {"crumble", Crumble}, {"rattle", Rattle},
        {"cry", Cry}, {"thunder", Thunder}, {"click", Click}, {"pageturn", PageTurn}, {"music", Music},
        {"ambient", Ambient}, {"engine", Engine}, {"starter", Starter}, {"horn", Horn}, {"skid", Skid},
        {"chirp", Chirp}, {"door", Door}, {"glass", Glass}, {"siren", Siren}};
    return synths;
}

// Reads lines of file, kind, seconds and seed, followed by key=value words. The first bad line
// fails the whole list.
bool ReadRecipes(const char* path, std::vector<Recipe>& recipes)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "mksound: cannot read %s\n", path);
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A # starts a comment wherever it stands, even inside a value.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        Recipe r;
        if (!(words >> r.file))
            continue;
        // All four leading words are required, the length must be above 0 and at most 600 s, and a
        // name with two dots in a row is refused.
        if (!(words >> r.kind >> r.seconds >> r.seed) || r.seconds <= 0 || r.seconds > 600 ||
            !Synths().count(r.kind) || r.file.find("..") != std::string::npos) {
            std::fprintf(stderr, "mksound: %s:%d: bad recipe\n", path, number);
            return false;
        }
        std::string pair;
        while (words >> pair) {
            // Splits at the first =, so a=b=c sets a to "b=c". A repeated key keeps its last
            // value, and a key the synthesiser does not read has no effect.
            const size_t eq = pair.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "mksound: %s:%d: '%s' is not key=value\n", path, number, pair.c_str());
                return false;
            }
            r.params[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        recipes.push_back(r);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mksound RECIPES OUTDIR [--only FILE] [--seconds N]\n");
        return 2;
    }
    std::string only;
    float cap = 0;
    // Options are read in pairs after the two paths. An unknown pair is skipped, as is a last
    // option without a value.
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--only")
            only = argv[i + 1];
        else if (std::string(argv[i]) == "--seconds")
            cap = std::strtof(argv[i + 1], nullptr);
    }
    std::vector<Recipe> recipes;
    if (!ReadRecipes(argv[1], recipes))
        return 1;
    const fs::path outDir = argv[2];
    int written = 0;
    for (const Recipe& r : recipes) {
        if (!only.empty() && r.file != only)
            continue;
        // The cap can only shorten a sound, never lengthen it.
        const float seconds = cap > 0 ? std::min(cap, r.seconds) : r.seconds;
        const size_t n = static_cast<size_t>(seconds * kRate);
        // A fresh generator for each recipe, so a sound does not depend on its place in the list
        // or on --only.
        Noise noise(r.seed);
        Samples samples = Synths().at(r.kind)(r, n, noise);
        const bool music = r.kind == "music";
        // Music is kept 6 dB quieter than everything else, ambient loops included.
        Normalise(samples, music ? -9.0f : -3.0f);
        const fs::path path = outDir / r.file;
        // The error is not looked at here: if the folder could not be made, the write below fails
        // and is reported.
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        // The extension alone decides the format, whatever the kind, and only a lower-case ".ogg"
        // gives Vorbis.
        const bool ok = path.extension() == ".ogg" ? WriteOgg(path, samples)
                                                   : WriteBytes(path, MakeWavImage(ToPcm(samples), 1, kRate));
        if (!ok) {
            std::fprintf(stderr, "mksound: cannot write %s\n", path.string().c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%s: %d sounds\n", outDir.string().c_str(), written);
    // Writing nothing counts as a failure, for instance when --only matches no recipe.
    return written > 0 ? 0 : 1;
}
