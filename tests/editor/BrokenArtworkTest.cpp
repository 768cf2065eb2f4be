// A picture that fails to decode leaves the editor blank behind knobs that still work.

#include "BrokenArtworkEditor.h"
#include "EditorTestSupport.h"

#include <cstring>

namespace BrokenArtwork
{
// Declared by hand, so the signature must match the definition the build generates in this
// namespace, or the test will not link.
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
} // namespace BrokenArtwork

namespace
{
using namespace editortest;
using Processor = QuillmereVocalSaturationPluginAudioProcessor;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// GoogleTest builds a new fixture for each test, so every test starts from the parameters' initial
// values. The editor refers to the processor and its parameters, so it must stay declared after
// the processor: it is then built last and destroyed first.
class EditorOverBrokenPicture : public ::testing::Test
{
protected:
    Processor processor;
    EditorOverBrokenArtwork editor{ processor, processor.parameters };
};

TEST_F (EditorOverBrokenPicture, TheDamagedPictureReallyFailsToDecode)
{
    // The damaged copy is the picture without its first byte: no image reader recognises it.
    int size = 0;
    const auto* bytes = ::BrokenArtwork::getNamedResource ("Orvendal_Quillmere_Background_03_png", size);
    ASSERT_NE (bytes, nullptr);
    ASSERT_GT (size, 8);
    // Seven of the signature's eight bytes remain, which shows that the right resource was found
    // and that the leading byte is what it lacks.
    EXPECT_EQ (std::memcmp (bytes, "PNG\r\n\x1a\n", 7), 0);
    EXPECT_FALSE (juce::ImageCache::getFromMemory (bytes, size).isValid());
}

TEST_F (EditorOverBrokenPicture, LeavesTheWindowBlankBehindTheKnobs)
{
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 800, 400));
    const auto rendered = render (editor);
    // A fully transparent reference, so whatever the editor paints counts as a mark.
    const juce::Image nothing (juce::Image::ARGB, 800, 400, true);

    for (const auto& knob : knobs())
    {
        SCOPED_TRACE (knob.name);
        // Over an empty background the knob still draws its white dot, where its value puts it.
        const auto proportion = processor.parameters.getParameter (knob.parameterId)->getValue();
        const auto marks = findMarks (rendered, nothing, knob);
        // A dot 16 pixels across covers about 201 pixels (pi * 8 * 8); 150 leaves room for faint
        // edge pixels.
        EXPECT_GT (marks.pixels.size(), 150u);
        EXPECT_EQ (marks.brightest, juce::Colours::white);
        EXPECT_LT (marks.centroid.getDistanceFrom (thumbCentre (knob, proportion)), 0.75f);
    }

    // Everything else is untouched: no fill, no picture, only the dots and the value boxes.
    for (int y = 0; y < 400; ++y)
    {
        for (int x = 0; x < 800; ++x)
        {
            // A pixel is exempt if it lies in a value box or within a dot, plus one pixel for the
            // dot's soft edge.
            bool knobDrawing = false;
            for (const auto& knob : knobs())
            {
                const auto proportion = processor.parameters.getParameter (knob.parameterId)->getValue();
                const auto pixelCentre = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f);
                knobDrawing = knobDrawing || knob.valueBox.contains (x, y)
                              || pixelCentre.getDistanceFrom (thumbCentre (knob, proportion)) <= thumbRadius + 1.0f;
            }

            if (!knobDrawing)
            {
                ASSERT_EQ (rendered.getPixelAt (x, y).getAlpha(), 0) << "painted at " << x << ", " << y;
            }
        }
    }
}

TEST_F (EditorOverBrokenPicture, KnobsStillWork)
{
    auto& drive = sliderOf (editor, knobs()[0]);
    // Up is negative y. 50 pixels of the 250 that span the range are a fifth of 30 dB, so the knob
    // goes from 0 to 6 dB.
    drag (drive, { 0.0f, -50.0f });
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("input")->load(), 6.0f, 0.011f);

    auto* mixBox = valueBoxOf (sliderOf (editor, knobs()[1]));
    ASSERT_NE (mixBox, nullptr);
    typeInto (*mixBox, "0.3");
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("compMix")->load(), 0.3f);
    EXPECT_EQ (mixBox->getText(), "0.30");

    auto& output = sliderOf (editor, knobs()[2]);
    const auto centre = output.getLocalBounds().getCentre().toFloat();
    // Moves the value off its default of 0 dB first; otherwise the double click would have nothing
    // to restore.
    processor.parameters.getParameter ("output")->setValueNotifyingHost (0.25f);
    output.mouseDoubleClick (mouseEvent (output, centre, centre, leftButton, 2));
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("output")->load(), 0.0f);
}
} // namespace
