/*
 * Measures what the chosen settings do to sound and draws the result as a picture. measure() sends
 * silence, a ramp and a sine through one mono plug-in instance, in that order, and stores the
 * ramp's output and the sine's harmonic levels in SettingsAnalysis. drawSettingsPlot() works from
 * those stored results alone, so measure() must have succeeded first. Both panels map values to
 * pixels with small local functions, and each must stay in step with the grid lines drawn from it.
 */
#include "SettingsPlot.h"

#include "HostedPlugin.h"

#include <cmath>

namespace
{
// Long enough for every control to finish its 20 ms glide from the constructor's values.
constexpr int settleSamples = 4800;
// An odd count puts a sample exactly on zero: the steps are 2 / 4000 = 0.0005 wide, and index 2000
// is the midpoint.
constexpr int sweepSamples = 4001;
// A whole number of sine periods, so each harmonic falls exactly on one analysis frequency.
constexpr int sinePeriodSamples = 48;
// 200 periods of 48 samples make 9600 samples, or 200 ms at 48 kHz. Analysis frequencies are then
// 5 Hz apart, and the 1 kHz sine is number 200.
constexpr int analysisSamples = sinePeriodSamples * 200;

/** Runs a mono signal through the plug-in block by block, in place. */
void processSignal (HostedPlugin& plugin, std::vector<float>& signal)
{
    // The plug-in must already be prepared. Its state carries over from one call to the next,
    // which is what lets a run of silence settle it for the following signal.
    juce::AudioBuffer<float> buffer (1, HostedPlugin::blockSize);
    for (size_t start = 0; start < signal.size(); start += HostedPlugin::blockSize)
    {
        // The last block may be shorter: with blocks of 512, the 4001 sweep samples make seven
        // full blocks and one of 417.
        const auto count = static_cast<int> (std::min<size_t> (HostedPlugin::blockSize, signal.size() - start));
        buffer.setSize (1, count, false, false, true);
        buffer.copyFrom (0, 0, signal.data() + start, count);
        plugin.process (buffer);
        std::copy_n (buffer.getReadPointer (0), count, signal.data() + start);
    }
}

/** Amplitude of the component at `cycles` periods over the whole of the signal. */
double amplitudeAt (const float* signal, int length, int cycles)
{
    // Correlates the signal with a cosine and a sine of the wanted frequency, so the phase doesn't
    // matter. Over whole periods, other whole-period components cancel out. A sine of amplitude
    // 0.5 over 9600 samples gives im = -2400 and re near 0, and 2 * 2400 / 9600 returns 0.5.
    double re = 0.0, im = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const auto phase = juce::MathConstants<double>::twoPi * cycles * n / length;
        re += signal[n] * std::cos (phase);
        im -= signal[n] * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / length;
}

// Trims trailing zeros and then a bare point: 0.5 goes from "0.50" to "0.5", and 1 from "1.00" to
// "1". The test for a point stops the loop there, so the zeros of a whole number such as 10
// survive.
juce::String formatNumber (float value)
{
    auto text = juce::String (value, 2);
    while (text.containsChar ('.') && (text.endsWithChar ('0') || text.endsWithChar ('.')))
        text = text.dropLastCharacters (1);
    return text;
}

const juce::Colour background (0xfff7f4ef), panel (0xffffffff), grid (0xffe3ddd3), axis (0xff8a8177), ink (0xff2b2622),
    curve (0xffb4442c), dryLine (0xff7d8ea3), oddBar (0xffb4442c), evenBar (0xff3f7f74);

// The rectangle is taken by value, so cutting the heading strip off it leaves the caller's area
// whole; callers make their own room below the heading.
void drawPanelFrame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& heading)
{
    g.setColour (panel);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (ink);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText (heading, area.removeFromTop (34.0f).reduced (14.0f, 0.0f), juce::Justification::centredLeft);
}

void drawTransferCurve (juce::Graphics& g, juce::Rectangle<float> area, const SettingsAnalysis& analysis)
{
    drawPanelFrame (g, area, "Transfer curve");
    // The trimmed margins hold the text drawn outside the plot: value labels in the 40 pixels on
    // the left, tick labels and the axis caption in the 28 below plus the panel's padding.
    auto plot = area.reduced (14.0f).withTrimmedTop (30.0f).withTrimmedLeft (40.0f).withTrimmedBottom (28.0f);

    float peak = 1.0f;
    for (auto y : analysis.sweepOutput)
        peak = std::max (peak, std::abs (y));
    // Rounds the peak up to the next half, so the grid's 0.5 steps meet both edges and zero: a
    // peak of 1.2 gives 1.5. Starting peak at 1 keeps the full dry line in view even when the
    // output is quiet.
    const auto yLimit = std::ceil (peak * 2.0f) / 2.0f;

    const auto toX = [&] (float x) { return juce::jmap (x, -1.0f, 1.0f, plot.getX(), plot.getRight()); };
    // Bottom and top are swapped against the value range because pixel rows grow downwards.
    const auto toY = [&] (float y) { return juce::jmap (y, -yLimit, yLimit, plot.getBottom(), plot.getY()); };

    g.setFont (juce::Font (12.0f));
    for (float v = -yLimit; v <= yLimit + 0.001f; v += 0.5f)
    {
        g.setColour (std::abs (v) < 0.001f ? axis : grid);
        g.drawHorizontalLine (juce::roundToInt (toY (v)), plot.getX(), plot.getRight());
        g.setColour (ink);
        g.drawText (formatNumber (v), juce::Rectangle<float> (plot.getX() - 40.0f, toY (v) - 8.0f, 34.0f, 16.0f),
                    juce::Justification::centredRight);
    }
    for (float v = -1.0f; v <= 1.001f; v += 0.5f)
    {
        g.setColour (std::abs (v) < 0.001f ? axis : grid);
        g.drawVerticalLine (juce::roundToInt (toX (v)), plot.getY(), plot.getBottom());
        g.setColour (ink);
        g.drawText (formatNumber (v), juce::Rectangle<float> (toX (v) - 20.0f, plot.getBottom() + 4.0f, 40.0f, 16.0f),
                    juce::Justification::centred);
    }
    g.drawText ("input sample", plot.withTop (plot.getBottom() + 16.0f).withHeight (16.0f),
                juce::Justification::centredRight);

    // The dry line: what comes out when nothing is done to the signal.
    juce::Path dry;
    dry.startNewSubPath (toX (-1.0f), toY (-1.0f));
    dry.lineTo (toX (1.0f), toY (1.0f));
    juce::Path dashed;
    const float dashes[] = { 6.0f, 5.0f };
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, dry, dashes, 2);
    g.setColour (dryLine);
    g.fillPath (dashed);

    juce::Path transfer;
    // sweepInput and sweepOutput are paired by index and must have the same length; only the first
    // one's size is checked.
    for (size_t i = 0; i < analysis.sweepInput.size(); ++i)
    {
        const juce::Point<float> p (toX (analysis.sweepInput[i]), toY (analysis.sweepOutput[i]));
        if (i == 0)
            transfer.startNewSubPath (p);
        else
            transfer.lineTo (p);
    }
    g.setColour (curve);
    g.strokePath (transfer, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Legend, top left, where the curve's negative half never reaches.
    auto legend = juce::Rectangle<float> (plot.getX() + 10.0f, plot.getY() + 8.0f, 170.0f, 18.0f);
    g.setColour (curve);
    g.fillRect (legend.getX(), legend.getCentreY() - 1.5f, 22.0f, 3.0f);
    g.setColour (ink);
    g.drawText ("output sample", legend.withTrimmedLeft (30.0f), juce::Justification::centredLeft);
    legend.translate (0.0f, 20.0f);
    g.setColour (dryLine);
    // Two short bars imitate the dashed line: 8 pixels, a gap of 5 and then 9 span the same 22 as
    // the solid sample above.
    g.fillRect (legend.getX(), legend.getCentreY() - 1.0f, 8.0f, 2.0f);
    g.fillRect (legend.getX() + 13.0f, legend.getCentreY() - 1.0f, 9.0f, 2.0f);
    g.setColour (ink);
    g.drawText ("dry (output = input)", legend.withTrimmedLeft (30.0f), juce::Justification::centredLeft);
}

// Draws one bar per entry of harmonicDecibels, rising from the bottom of the scale rather than
// from 0 dB, so a taller bar is a louder harmonic.
void drawHarmonics (juce::Graphics& g, juce::Rectangle<float> area, const SettingsAnalysis& analysis)
{
    drawPanelFrame (g, area, "Harmonics of a 1 kHz sine at -6 dBFS, in dBFS");
    auto plot = area.reduced (14.0f).withTrimmedTop (30.0f).withTrimmedLeft (40.0f).withTrimmedBottom (28.0f);

    const auto top = 20.0;
    const auto bottom = -120.0;
    const auto toY = [&] (double db)
    {
        // Levels outside the scale are pinned to its edges. A harmonic at the -200 dB floor
        // therefore lands on the bottom line and its bar has no height.
        return juce::jmap (static_cast<float> (juce::jlimit (bottom, top, db)), static_cast<float> (bottom),
                           static_cast<float> (top), plot.getBottom(), plot.getY());
    };

    g.setFont (juce::Font (12.0f));
    for (auto db = bottom; db <= top; db += 20.0)
    {
        g.setColour (std::abs (db) < 0.001 ? axis : grid);
        g.drawHorizontalLine (juce::roundToInt (toY (db)), plot.getX(), plot.getRight());
        g.setColour (ink);
        g.drawText (juce::String (juce::roundToInt (db)),
                    juce::Rectangle<float> (plot.getX() - 40.0f, toY (db) - 8.0f, 34.0f, 16.0f),
                    juce::Justification::centredRight);
    }

    const auto count = static_cast<int> (analysis.harmonicDecibels.size());
    // The bars share the width equally. With 15 harmonics in the 506 pixels this panel leaves, a
    // slot is about 34 pixels wide, and the bar fills the middle 64 percent of it.
    const auto slot = plot.getWidth() / static_cast<float> (count);
    for (int i = 0; i < count; ++i)
    {
        // Index 0 holds the fundamental, so the harmonic's number, which also decides the odd or
        // even colour, is one higher than the index.
        const auto harmonic = i + 1;
        const auto db = analysis.harmonicDecibels[static_cast<size_t> (i)];
        const auto x = plot.getX() + slot * static_cast<float> (i);
        auto bar =
            juce::Rectangle<float>::leftTopRightBottom (x + slot * 0.18f, toY (db), x + slot * 0.82f, plot.getBottom());
        g.setColour (harmonic % 2 == 0 ? evenBar : oddBar);
        g.fillRect (bar);

        g.setColour (ink);
        g.drawText (juce::String (harmonic), juce::Rectangle<float> (x, plot.getBottom() + 4.0f, slot, 16.0f),
                    juce::Justification::centred);
        // Only the first five bars carry their level, and only when it lies above the bottom of
        // the scale. The text box is wider than the slot by 6 pixels on each side to fit values
        // such as "-100.5".
        if (harmonic <= 5 && db > bottom)
            g.drawText (juce::String (db, 1),
                        juce::Rectangle<float> (x - 6.0f, bar.getY() - 17.0f, slot + 12.0f, 16.0f),
                        juce::Justification::centred);
    }
    g.drawText ("harmonic (1 = the fundamental)", plot.withTop (plot.getBottom() + 16.0f).withHeight (16.0f),
                juce::Justification::centredRight);

    auto legend = juce::Rectangle<float> (plot.getRight() - 150.0f, plot.getY() + 8.0f, 150.0f, 18.0f);
    // std::pair turns both literals into const char*, so the two entries have one type despite
    // their different lengths, as a braced list in a range-for requires.
    for (const auto& [colour, text] : { std::pair (oddBar, "odd harmonics"), std::pair (evenBar, "even harmonics") })
    {
        g.setColour (colour);
        g.fillRect (legend.withWidth (14.0f).reduced (0.0f, 3.0f));
        g.setColour (ink);
        g.drawText (text, legend.withTrimmedLeft (22.0f), juce::Justification::centredLeft);
        legend.translate (0.0f, 20.0f);
    }
}
} // namespace

juce::String SettingsAnalysis::measure (const juce::File& bundle, const RenderOptions& options,
                                        const VstPresetFile* preset)
{
    juce::String error;
    // One channel is enough because the test signals are mono. A failure here returns before any
    // member is changed, so earlier results stay as they were.
    auto plugin = HostedPlugin::load (bundle, sampleRate, 1, error);
    if (plugin == nullptr || !plugin->applySettings (options, preset, error))
        return error;

    controls = plugin->describeControls();
    plugin->prepare();

    // 4800 samples of silence last 100 ms, five times the glide, so the sweep meets controls that
    // have stopped moving.
    std::vector<float> settle (settleSamples, 0.0f);
    processSignal (*plugin, settle);

    sweepInput.resize (sweepSamples);
    // Runs evenly from -1 at index 0 through 0 at 2000 to +1 at 4000; dividing by sweepSamples - 1
    // is what makes the last sample reach +1.
    for (int i = 0; i < sweepSamples; ++i)
        sweepInput[static_cast<size_t> (i)] = -1.0f + 2.0f * static_cast<float> (i) / (sweepSamples - 1);
    // processSignal() overwrites its argument, so the output begins as a copy and the input stays
    // available for the horizontal axis.
    sweepOutput = sweepInput;
    processSignal (*plugin, sweepOutput);

    // One pass of the sine to let any state settle, then the pass that is analysed.
    std::vector<float> sine (2 * analysisSamples);
    // The remainder restarts the angle every 48 samples, so all periods are computed from
    // identical angles and no rounding builds up over the 19200 samples.
    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = sineAmplitude
                  * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi
                                                  * static_cast<double> (n % sinePeriodSamples) / sinePeriodSamples));
    processSignal (*plugin, sine);
    plugin->release();

    // The second pass begins 9600 samples in, a whole number of periods, so it starts at the same
    // point of the sine as the first.
    const auto* analysed = sine.data() + analysisSamples;
    const auto cycles = analysisSamples / sinePeriodSamples;
    harmonicDecibels.clear();
    // Harmonic 1 is read at 200 cycles and harmonic 15 at 3000, which is 15 kHz and below the 24
    // kHz limit of this sample rate. Clearing the list first keeps a repeated measurement from
    // appending. Silence becomes -200 dB instead of minus infinity, and an amplitude of 0.5
    // becomes about -6.02.
    for (int harmonic = 1; harmonic <= numHarmonics; ++harmonic)
        harmonicDecibels.push_back (
            juce::Decibels::gainToDecibels (amplitudeAt (analysed, analysisSamples, cycles * harmonic), -200.0));

    return {};
}

// The caller supplies an analysis filled by measure(); title is the smaller second line of the
// heading.
juce::Image drawSettingsPlot (const SettingsAnalysis& analysis, const juce::String& title)
{
    juce::Image image (juce::Image::RGB, 1200, 520, true);
    juce::Graphics g (image);
    g.fillAll (background);

    auto area = image.getBounds().toFloat().reduced (18.0f);
    auto heading = area.removeFromTop (44.0f);
    g.setColour (ink);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText ("Quillmere Vocal Saturation", heading.removeFromTop (26.0f), juce::Justification::centredLeft);
    g.setFont (juce::Font (15.0f));
    g.drawText (title, heading, juce::Justification::centredLeft);
    area.removeFromTop (8.0f);

    // Half the width less 8, followed by a gap of 16, gives two equal panels: 1164 pixels split
    // into 574, 16 and 574.
    const auto left = area.removeFromLeft (area.getWidth() * 0.5f - 8.0f);
    area.removeFromLeft (16.0f);
    drawTransferCurve (g, left, analysis);
    drawHarmonics (g, area, analysis);
    return image;
}
