// The editor rendered and driven in-process, without a display: knobs over the picture's discs,
// value boxes, typing, clicks, drags and automation.

#include "BinaryData.h"
#include "EditorTestSupport.h"
#include "tests/support/PlainValue.h"

#include <thread>

namespace
{
using namespace editortest;
using Processor = QuillmereVocalSaturationPluginAudioProcessor;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

juce::Image picture()
{
    return juce::ImageCache::getFromMemory (BinaryData::Orvendal_Quillmere_Background_03_png,
                                            BinaryData::Orvendal_Quillmere_Background_03_pngSize);
}

// Reads the value in the parameter's own units, such as dB, where getValue() on the parameter
// would give its 0 to 1 position.
float plainValue (Processor& processor, const Knob& knob)
{
    return processor.parameters.getRawParameterValue (knob.parameterId)->load();
}

// The leading :: in the call is needed: this overload hides the global helper of the same name,
// and without it the call would not compile.
void setPlainValue (Processor& processor, const Knob& knob, float value)
{
    ::setPlainValue (processor.parameters, knob.parameterId, value);
}

// Each test gets its own processor and editor. The editor must be destroyed before the processor
// it came from, which the declaration order ensures, since members are destroyed in reverse.
class EditorTest : public ::testing::Test
{
protected:
    Processor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor{ processor.createEditor() };
};

TEST_F (EditorTest, IsAFixedWindowOfThreeBoundKnobs)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 800, 400));
    EXPECT_FALSE (editor->isResizable());
    // Checked with ASSERT because the lookups below depend on the three sliders being there.
    ASSERT_EQ (editor->getNumChildComponents(), 3);

    for (const auto& knob : knobs())
    {
        SCOPED_TRACE (knob.name);
        auto& slider = sliderOf (*editor, knob);
        EXPECT_EQ (slider.getBounds(), knob.bounds);
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
        EXPECT_TRUE (slider.isTextBoxEditable());

        auto* box = valueBoxOf (slider);
        ASSERT_NE (box, nullptr);
        // The box's bounds are relative to its slider; adding the slider's position turns them
        // into the editor coordinates that knob.valueBox uses.
        EXPECT_EQ (box->getBounds() + slider.getPosition(), knob.valueBox);

        auto* parameter = processor.parameters.getParameter (knob.parameterId);
        // Range and value both have to match the parameter, which a slider left unbound or bound
        // to another parameter would not generally do.
        EXPECT_DOUBLE_EQ (slider.getMinimum(), parameter->getNormalisableRange().start);
        EXPECT_DOUBLE_EQ (slider.getMaximum(), parameter->getNormalisableRange().end);
        EXPECT_DOUBLE_EQ (slider.getValue(), plainValue (processor, knob));
    }

    // The knob colours live on the library's shared default look-and-feel.
    auto& shared = juce::LookAndFeel::getDefaultLookAndFeel();
    // The transparent outline and fill keep the rotary arc invisible. The dot tests below depend
    // on this, as they reject any mark away from the thumb.
    EXPECT_EQ (shared.findColour (juce::Slider::thumbColourId), juce::Colours::white);
    EXPECT_EQ (shared.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colours::transparentWhite);
    EXPECT_EQ (shared.findColour (juce::Slider::rotarySliderFillColourId), juce::Colours::transparentWhite);
}

TEST_F (EditorTest, PaintsThePictureOverTheWholeWindow)
{
    const auto image = picture();
    ASSERT_TRUE (image.isValid());
    const auto rendered = render (*editor);

    // Away from the knobs, each editor pixel is the average of its 2 x 2 block of the picture:
    // neither cropped nor letterboxed nor shifted.
    long long totalDifference = 0;
    int compared = 0, far = 0;
    for (int y = 0; y < 400; ++y)
    {
        for (int x = 0; x < 800; ++x)
        {
            bool onKnob = false;
            // The whole of each knob's bounds is skipped, since the dot and the value text are
            // drawn there over the picture.
            for (const auto& knob : knobs())
                onKnob = onKnob || knob.bounds.contains (x, y);
            if (onKnob)
                continue;

            // Sums of red, green and blue over the four picture pixels behind one editor pixel.
            // Reds of 10, 11, 12 and 14 add up to 47, and 47 / 4 is 11 after truncation; the
            // tolerances below absorb the lost fraction.
            int block[3]{};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    const auto p = image.getPixelAt (2 * x + dx, 2 * y + dy);
                    block[0] += p.getRed();
                    block[1] += p.getGreen();
                    block[2] += p.getBlue();
                }

            const auto drawn = rendered.getPixelAt (x, y);
            // Opaque to the edges (JUCE's edge anti-aliasing leaves the last column at 253 of 255).
            ASSERT_GE (drawn.getAlpha(), 250) << "at " << x << ", " << y;
            const auto difference =
                colourDistance (drawn, juce::Colour ((juce::uint8) (block[0] / 4), (juce::uint8) (block[1] / 4),
                                                     (juce::uint8) (block[2] / 4)));
            totalDifference += difference;
            far += difference > 24 ? 1 : 0;
            ++compared;
        }
    }

    // The two limits catch different faults: the mean shows a picture that is slightly off
    // everywhere, while the share of far pixels, under 1 in 100, shows a part that is badly wrong
    // but too small to move the mean.
    EXPECT_LT ((double) totalDifference / compared, 3.0);
    EXPECT_LT (far, compared / 100);
}

TEST_F (EditorTest, ThumbDotStaysOnItsDiscAtMinimumCentreAndMaximum)
{
    // The picture without any knobs, so that comparing a rendering with it leaves just what the
    // knobs drew.
    const auto background = backgroundOnly (picture());

    for (const auto& knob : knobs())
    {
        auto* parameter = processor.parameters.getParameter (knob.parameterId);

        for (const auto proportion : { 0.0, 0.5, 1.0 })
        {
            SCOPED_TRACE (juce::String (knob.name) + " at " + juce::String (proportion));
            // This takes the normalised position, 0 to 1, whatever the parameter's units, so the
            // same three positions serve every knob.
            parameter->setValueNotifyingHost ((float) proportion);
            const auto marks = findMarks (render (*editor), background, knob);

            // The knob draws one white dot, 16 pixels across, where its value puts it, and no arc.
            const auto expected = thumbCentre (knob, proportion);
            // A full dot covers about 201 pixels. Stopping when there are too few keeps the loop
            // over the marks from passing on an empty list.
            ASSERT_GT (marks.pixels.size(), 150u);
            EXPECT_LT (marks.centroid.getDistanceFrom (expected), 0.75f);
            EXPECT_EQ (marks.brightest, juce::Colours::white);

            for (const auto& pixel : marks.pixels)
            {
                // Marks are whole pixel coordinates; the half moves to the pixel's middle, which
                // is where distances to the dot and the disc are measured.
                const auto pixelCentre = pixel.toFloat() + juce::Point<float> (0.5f, 0.5f);
                EXPECT_LE (pixelCentre.getDistanceFrom (expected), thumbRadius + 1.0f)
                    << "mark away from the dot at " << pixel.toString();

                // Every pixel the dot touches lies wholly inside the disc, over its flat colour.
                EXPECT_LE (pixelCentre.getDistanceFrom (knob.discCentre), knob.discRadius - 1.0f)
                    << "dot leaves the disc at " << pixel.toString();
                EXPECT_LE (colourDistance (background.getPixelAt (pixel.x, pixel.y), knob.discColour), 6)
                    << "dot over something other than the disc at " << pixel.toString();
            }
        }
    }
}

TEST_F (EditorTest, ValueBoxesShowTheParameterText)
{
    // One row: an index into knobs(), a value in the parameter's units and the exact text its box
    // must then show.
    struct Case
    {
        int knob;
        float value;
        const char* text;
    };
    // Two decimals are shown even for whole numbers, and the middle knob has no unit. Each knob
    // comes up twice with different values, so a box that kept its first text would fail in the
    // second half.
    const Case cases[]{
        { 0, 12.5f, "12.50 dB" }, { 1, 0.5f, "0.50" }, { 2, -36.0f, "-36.00 dB" },
        { 0, 0.0f, "0.00 dB" },   { 1, 1.0f, "1.00" }, { 2, 0.0f, "0.00 dB" },
    };

    for (const auto& c : cases)
    {
        const auto& knob = knobs()[(size_t) c.knob];
        setPlainValue (processor, knob, c.value);
        auto* box = valueBoxOf (sliderOf (*editor, knob));
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getText(), c.text) << knob.name;
    }
}

TEST_F (EditorTest, TypedValuesSetTheParameterWithinItsRange)
{
    struct Case
    {
        int knob;
        const char* typed;
        float value;
        const char* shown;
    };
    // The rows cover a bare number, a number with its unit, rounding to two decimals (12.344
    // becomes 12.34) and clamping at the ends: 99 stops at 30, -40 at -36, and 5 at 0 for the
    // output, whose range ends there.
    const Case cases[]{
        { 0, "6", 6.0f, "6.00 dB" },          { 0, "6 dB", 6.0f, "6.00 dB" },    { 0, "99", 30.0f, "30.00 dB" },
        { 0, "12.344", 12.34f, "12.34 dB" },  { 1, "0.25", 0.25f, "0.25" },      { 1, "7", 1.0f, "1.00" },
        { 2, "-12 dB", -12.0f, "-12.00 dB" }, { 2, "-40", -36.0f, "-36.00 dB" }, { 2, "5", 0.0f, "0.00 dB" },
    };

    for (const auto& c : cases)
    {
        const auto& knob = knobs()[(size_t) c.knob];
        SCOPED_TRACE (juce::String (knob.name) + " typed \"" + c.typed + "\"");
        // About 0.43, or -0.43 for the output, whose range lies below zero. No row expects either
        // value, so a typed text that was ignored cannot pass.
        setPlainValue (processor, knob, 3.0f / 7.0f * (knob.childIndex == 2 ? -1.0f : 1.0f)); // anything else first

        auto* box = valueBoxOf (sliderOf (*editor, knob));
        ASSERT_NE (box, nullptr);
        typeInto (*box, c.typed);

        // The parameter and the box are checked separately: the box must also replace the typed
        // text with the formatted one, so "6" ends as "6.00 dB".
        EXPECT_FLOAT_EQ (plainValue (processor, knob), c.value);
        EXPECT_EQ (box->getText(), c.shown);
    }
}

TEST_F (EditorTest, DoubleClickOrAltClickRestoresTheDefault)
{
    // Both arrays are indexed by childIndex. Every value in others differs from the default in the
    // same place, so a reset that does nothing is noticed.
    const float defaults[]{ 0.0f, 1.0f, 0.0f }, others[]{ 21.0f, 0.3f, -20.0f };

    for (const auto& knob : knobs())
    {
        SCOPED_TRACE (knob.name);
        auto& slider = sliderOf (*editor, knob);
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        const auto index = (size_t) knob.childIndex;

        setPlainValue (processor, knob, others[index]);
        // A plain click comes first, as it does in a real double click. All the events are at the
        // same point, so no drag can change the value.
        slider.mouseDown (mouseEvent (slider, centre, centre, leftButton));
        slider.mouseUp (mouseEvent (slider, centre, centre, {}));
        slider.mouseDoubleClick (mouseEvent (slider, centre, centre, leftButton, 2));
        EXPECT_FLOAT_EQ (plainValue (processor, knob), defaults[index]);

        // Moves the value away again; otherwise the Alt-click check would pass on what the double
        // click had already restored.
        setPlainValue (processor, knob, others[index]);
        const auto altLeft = leftButton.withFlags (juce::ModifierKeys::altModifier);
        slider.mouseDown (mouseEvent (slider, centre, centre, altLeft));
        // The button is up by now but Alt is still held, so the release carries the modifier
        // alone.
        slider.mouseUp (mouseEvent (slider, centre, centre, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
        EXPECT_FLOAT_EQ (plainValue (processor, knob), defaults[index]);
    }
}

/** Counts the gestures a parameter announces, as the host would see them. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    // The conditional picks the counter itself, not a copy of it, so the += 1 changes starts or
    // ends.
    void parameterGestureChanged (int, bool starting) override { (starting ? starts : ends) += 1; }
    int starts = 0, ends = 0;
};

TEST_F (EditorTest, VerticalDragsTurnTheKnobAndHorizontalOnesDoNot)
{
    for (const auto& knob : knobs())
    {
        SCOPED_TRACE (knob.name);
        auto& slider = sliderOf (*editor, knob);
        auto* parameter = processor.parameters.getParameter (knob.parameterId);
        const auto range = parameter->getNormalisableRange();
        // Starting from the middle leaves room to move by a fifth of the range in either direction
        // without being clamped at an end.
        const auto middle = range.convertFrom0to1 (0.5f);
        // 50 / 250 is a fifth of the range: 6 dB of the input's 30, or 7.2 dB of the output's 36.
        const auto step = (range.end - range.start) * 50.0f / 250.0f; // 250 pixels span the whole range

        GestureCounter gestures;
        parameter->addListener (&gestures);

        setPlainValue (processor, knob, middle);
        drag (slider, { 0.0f, -50.0f });
        // The tolerance is just over 0.01 because values are rounded to two decimals.
        EXPECT_NEAR (plainValue (processor, knob), middle + step, 0.011f) << "dragging up raises the value";
        // A host needs one start and one matching end around the whole drag to record it as a
        // single move. The counter is never reset, so this has to be checked before the next drag.
        EXPECT_EQ (gestures.starts, 1);
        EXPECT_EQ (gestures.ends, 1);

        setPlainValue (processor, knob, middle);
        drag (slider, { 0.0f, 50.0f });
        EXPECT_NEAR (plainValue (processor, knob), middle - step, 0.011f) << "dragging down lowers it";

        setPlainValue (processor, knob, middle);
        drag (slider, { 80.0f, 0.0f });
        drag (slider, { -80.0f, 0.0f });
        EXPECT_FLOAT_EQ (plainValue (processor, knob), middle) << "sideways movement does nothing";

        // The counter is local to this pass of the loop while the parameter lives on, so leaving
        // it registered would leave the parameter with a dangling pointer.
        parameter->removeListener (&gestures);
    }
}

TEST_F (EditorTest, AutomationFromAnotherThreadMovesTheKnob)
{
    const auto background = backgroundOnly (picture());

    for (const auto& knob : knobs())
    {
        SCOPED_TRACE (knob.name);
        auto* parameter = processor.parameters.getParameter (knob.parameterId);
        // Stands in for a host's audio thread. A change made off the message thread reaches the
        // slider through a queued message, not during the call.
        std::thread audioThread ([parameter] { parameter->setValueNotifyingHost (0.75f); });
        audioThread.join();
        // The order matters: join() ensures the change has been made and its message posted, and
        // only then can dispatching deliver it to the slider.
        dispatchPendingMessages();

        auto& slider = sliderOf (*editor, knob);
        EXPECT_DOUBLE_EQ (slider.getValue(), parameter->getNormalisableRange().convertFrom0to1 (0.75f));
        // The parameter's own text has no unit, so the expected text adds " dB" for the two level
        // knobs and nothing for the middle one.
        EXPECT_EQ (valueBoxOf (slider)->getText(),
                   parameter->getCurrentValueAsText() + (knob.childIndex == 1 ? "" : " dB"));

        const auto marks = findMarks (render (*editor), background, knob);
        EXPECT_LT (marks.centroid.getDistanceFrom (thumbCentre (knob, 0.75)), 0.75f);
    }
}

TEST_F (EditorTest, AReopenedEditorShowsTheCurrentValues)
{
    setPlainValue (processor, knobs()[0], 17.25f);
    setPlainValue (processor, knobs()[1], 0.4f);
    setPlainValue (processor, knobs()[2], -9.5f);
    // Destroys the old editor before the next one is made. Passing the new editor straight to
    // reset() would create it while the old one was still open.
    editor.reset();

    editor.reset (processor.createEditor());
    // Nothing sets the parameters after the reopening, so these texts can only come from values
    // the processor kept.
    EXPECT_EQ (valueBoxOf (sliderOf (*editor, knobs()[0]))->getText(), "17.25 dB");
    EXPECT_EQ (valueBoxOf (sliderOf (*editor, knobs()[1]))->getText(), "0.40");
    EXPECT_EQ (valueBoxOf (sliderOf (*editor, knobs()[2]))->getText(), "-9.50 dB");
}

TEST (TwoEditors, FromOneProcessorAreDistinctAndShareItsParameters)
{
    Processor processor;
    // Both are declared after the processor, so they are destroyed before it.
    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor()), second (processor.createEditor());
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (first->getAudioProcessor(), &processor);
    EXPECT_EQ (second->getAudioProcessor(), &processor);

    drag (sliderOf (*first, knobs()[0]), { 0.0f, -50.0f });
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("input")->load(), 6.0f, 0.011f);
    // Nothing touches the second editor's slider directly; it can reach the new value only through
    // the shared parameter.
    EXPECT_DOUBLE_EQ (sliderOf (*second, knobs()[0]).getValue(),
                      processor.parameters.getRawParameterValue ("input")->load());
}

TEST (TwoEditors, OfTwoInstancesBothShowDotsAndClosingOneLeavesTheOther)
{
    const auto background = backgroundOnly (picture());
    Processor firstProcessor, secondProcessor;
    std::unique_ptr<juce::AudioProcessorEditor> first (firstProcessor.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (secondProcessor.createEditor());

    for (const auto& knob : knobs())
    {
        // The positions are far apart, so if the two instances shared any parameter state, at
        // least one editor would show its dots in the wrong place.
        firstProcessor.parameters.getParameter (knob.parameterId)->setValueNotifyingHost (0.2f);
        secondProcessor.parameters.getParameter (knob.parameterId)->setValueNotifyingHost (0.9f);
    }

    // Checks every knob's dot at the given position, then returns the rendering so that the caller
    // can compare it with a later one.
    const auto checkDots = [&] (juce::Component& editor, double proportion)
    {
        const auto rendered = render (editor);
        for (const auto& knob : knobs())
        {
            SCOPED_TRACE (knob.name);
            const auto marks = findMarks (rendered, background, knob);
            const auto expected = thumbCentre (knob, proportion);
            EXPECT_GT (marks.pixels.size(), 150u);
            EXPECT_EQ (marks.brightest, juce::Colours::white);
            for (const auto& pixel : marks.pixels)
                EXPECT_LE ((pixel.toFloat() + juce::Point<float> (0.5f, 0.5f)).getDistanceFrom (expected),
                           thumbRadius + 1.0f)
                    << "an arc or other mark at " << pixel.toString();
        }
        return rendered;
    };

    checkDots (*first, 0.2);
    // Kept as the reference for the second editor while both are open.
    const auto before = checkDots (*second, 0.9);

    // The knob colours are on a look-and-feel that both editors share. If closing one editor reset
    // them, the other would lose its white dots or show arcs, so it is rendered again and compared
    // pixel by pixel, with no tolerance.
    first.reset();
    const auto after = checkDots (*second, 0.9);

    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 800; ++x)
            ASSERT_EQ (after.getPixelAt (x, y), before.getPixelAt (x, y)) << "at " << x << ", " << y;
}
} // namespace
